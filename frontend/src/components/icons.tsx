// The interface's icons, drawn as inline SVG in the text colour.
import type { SVGProps } from "react";

export type IconProps = SVGProps<SVGSVGElement> & { size?: number };

export function Icon({ size = 16, children, ...props }: IconProps) {
  return (
    <svg
      className="icon"
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...props}
    >
      {children}
    </svg>
  );
}

export const SearchIcon = (props: IconProps) => (
  <Icon {...props}>
    <circle cx="7" cy="7" r="4.5" />
    <path d="M10.5 10.5 14 14" />
  </Icon>
);

// A round check box: filled with a tick when ticked, else an outline whose
// faint tick says that it can be ticked (an empty circle reads as a radio button).
export const CircleIcon = ({ ticked, ...props }: IconProps & { ticked: boolean }) => (
  <Icon {...props}>
    <circle className="icon__check-ring" cx="8" cy="8" r="6" fill={ticked ? "currentColor" : "none"} />
    <path className={ticked ? "icon__check-tick" : "icon__check-tick icon__check-tick--faint"} d="M5.2 8.3 7.1 10.2 10.9 6" />
  </Icon>
);

export const ArrowLeftIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M13 8H3M7.5 3.5 3 8l4.5 4.5" />
  </Icon>
);

export const ChevronIcon = ({ up, ...props }: IconProps & { up: boolean }) => (
  <Icon {...props}>
    <path d={up ? "M4 10l4-4 4 4" : "M4 6l4 4 4-4"} />
  </Icon>
);

export const ChevronSideIcon = ({ right, ...props }: IconProps & { right: boolean }) => (
  <Icon {...props}>
    <path d={right ? "M6 3.5 10.5 8 6 12.5" : "M10 3.5 5.5 8l4.5 4.5"} />
  </Icon>
);

export const CameraIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M2.5 5.5h2.2l1.2-1.8h4.2l1.2 1.8h2.2v7h-11z" />
    <circle cx="8" cy="9" r="2.2" />
  </Icon>
);

export const PictureIcon = (props: IconProps) => (
  <Icon {...props}>
    <rect x="2" y="3" width="12" height="10" rx="1.5" />
    <circle cx="5.8" cy="6.4" r="1.1" />
    <path d="M2.5 11.5 6 8.5l2.5 2 2-1.5 3 2.5" />
  </Icon>
);

export const CheckIcon = (props: IconProps) => (
  <Icon {...props}>
    <path d="M3.5 8.4 6.6 11.5 12.5 5" />
  </Icon>
);

