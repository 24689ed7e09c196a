// The question which of a zip's files to copy: the groups of files of each
// core and platform, the whole tree with a box per file and folder, and the
// answer.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { bemClass } from "../../components/bem";
import { ChevronIcon } from "../../components/icons";
import type { ZipFile } from "./zipTree";
import {
  buildTree,
  groupFiles,
  isGroupTicked,
  isTicked,
  toggleGroup,
  toggleNode,
  type FileGroup,
  type TreeNode,
} from "./zipTree";

type Props = {
  files: ZipFile[];
  initialAllowed: string[];
  answered: boolean;
  onAnswer: (allow: boolean, paths: string[], handleMovedFiles: boolean) => void;
};

export function ZipConfirmation({ files, initialAllowed, answered, onAnswer }: Props) {
  const { t } = useTranslation("zip_install");
  const tree = useMemo(() => buildTree(files), [files]);
  const groups = useMemo(() => groupFiles(tree), [tree]);
  const [allowed, setAllowed] = useState(initialAllowed);
  const [handleMoved, setHandleMoved] = useState(true);
  const [folded, setFolded] = useState<ReadonlySet<string>>(new Set());

  const fold = (path: string) =>
    setFolded((current) => {
      const next = new Set(current);
      if (!next.delete(path)) next.add(path);
      return next;
    });

  const groupList = (heading: string, list: FileGroup[], kind: string) => (
    <fieldset className="zip-install__groups" data-groups={kind}>
      <legend className="zip-install__groups-title">{heading}</legend>
      {list.map((group) => (
        <label key={group.name} className="zip-install__group">
          <input
            type="checkbox"
            checked={isGroupTicked(group, allowed)}
            onChange={() => setAllowed((current) => toggleGroup(group, current, tree))}
          />
          <span>{t("grouped_files.item", { name: group.name, count: group.files.length })}</span>
        </label>
      ))}
    </fieldset>
  );

  return (
    <div className="zip-install__question">
      {groups.cores.length > 1 && groupList(t("grouped_files.cores"), groups.cores, "cores")}
      {groups.platforms.length > 0 && groupList(t("grouped_files.platforms"), groups.platforms, "platforms")}
      <ul className="zip-install__tree" role="tree">
        {tree.map((node) => (
          <TreeItem
            key={node.full}
            node={node}
            allowed={allowed}
            folded={folded}
            onFold={fold}
            onToggle={(item) => setAllowed((current) => toggleNode(item, current, tree))}
          />
        ))}
      </ul>
      <div className="zip-install__controls">
        <button type="button" disabled={answered} onClick={() => onAnswer(false, [], false)}>
          {t("cancel_button")}
        </button>
        <label className="zip-install__moved" title={t("moved_files_info")}>
          <input type="checkbox" checked={handleMoved} onChange={(event) => setHandleMoved(event.target.checked)} />
          <span>{t("remove_duplicate")}</span>
        </label>
        <button
          type="button"
          className="button--primary zip-install__confirm"
          disabled={answered}
          onClick={() => onAnswer(true, allowed, handleMoved)}
        >
          {t("confirm_button")}
        </button>
      </div>
    </div>
  );
}

type ItemProps = {
  node: TreeNode;
  allowed: string[];
  folded: ReadonlySet<string>;
  onFold: (path: string) => void;
  onToggle: (node: TreeNode) => void;
};

function TreeItem({ node, allowed, folded, onFold, onToggle }: ItemProps) {
  const open = node.is_dir && !folded.has(node.full);
  return (
    <li
      className={bemClass("zip-install__node", null, { dir: node.is_dir, exists: node.exists })}
      role="treeitem"
      aria-expanded={node.is_dir ? open : undefined}
      data-path={node.full}
    >
      <div className="zip-install__node-line">
        <input
          type="checkbox"
          aria-label={node.full}
          checked={isTicked(node, allowed)}
          onChange={() => onToggle(node)}
        />
        {node.is_dir ? (
          <button type="button" className="zip-install__folder" onClick={() => onFold(node.full)}>
            <ChevronIcon up={open} size={12} />
            {node.name}/
          </button>
        ) : (
          <span className="zip-install__file">{node.name}</span>
        )}
      </div>
      {open && (
        <ul className="zip-install__children" role="group">
          {node.children.map((child) => (
            <TreeItem key={child.full} node={child} allowed={allowed} folded={folded} onFold={onFold} onToggle={onToggle} />
          ))}
        </ul>
      )}
    </li>
  );
}
