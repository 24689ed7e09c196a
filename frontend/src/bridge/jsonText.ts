// Strict JSON reading whose errors name the line and column, in the same words
// as the native side's reader ("expected value at line 1 column 1"). The
// page's own JSON.parse decides validity; the scan below only runs on a
// failure, to find where and why.

export class JsonSyntaxError extends Error {}

export function parseJsonText(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new JsonSyntaxError(describeJsonError(text));
  }
}

type Failure = { message: string; at: number };

class Locator {
  i = 0;
  constructor(private readonly s: string) {}

  private atEnd() {
    return this.i >= this.s.length;
  }
  // Errors about the next character point at it (one past the index).
  private peekError(message: string): Failure {
    return { message, at: Math.min(this.i + 1, this.s.length) };
  }
  private error(message: string): Failure {
    return { message, at: this.i };
  }
  private skipSpace() {
    while (!this.atEnd() && " \t\n\r".includes(this.s[this.i])) this.i++;
  }

  document(): Failure | null {
    const failure = this.value();
    if (failure) return failure;
    this.skipSpace();
    return this.atEnd() ? null : this.peekError("trailing characters");
  }

  private value(): Failure | null {
    this.skipSpace();
    if (this.atEnd()) return this.peekError("EOF while parsing a value");
    const c = this.s[this.i];
    if (c === "n") return this.literal("null");
    if (c === "t") return this.literal("true");
    if (c === "f") return this.literal("false");
    if (c === '"') {
      this.i++;
      return this.string();
    }
    if (c === "[") {
      this.i++;
      return this.array();
    }
    if (c === "{") {
      this.i++;
      return this.object();
    }
    if (c === "-") {
      this.i++;
      return this.number();
    }
    if (c >= "0" && c <= "9") return this.number();
    return this.peekError("expected value");
  }

  private literal(word: string): Failure | null {
    this.i++;
    for (const expected of word.slice(1)) {
      if (this.atEnd()) return this.error("EOF while parsing a value");
      if (this.s[this.i++] !== expected) return this.error("expected ident");
    }
    return null;
  }

  private digits(): number {
    const start = this.i;
    while (!this.atEnd() && this.s[this.i] >= "0" && this.s[this.i] <= "9") this.i++;
    return this.i - start;
  }

  private number(): Failure | null {
    if (this.atEnd()) return this.error("EOF while parsing a value");
    const first = this.s[this.i++];
    if (first === "0") {
      if (!this.atEnd() && this.s[this.i] >= "0" && this.s[this.i] <= "9") return this.peekError("invalid number");
    } else if (first >= "1" && first <= "9") {
      this.digits();
    } else {
      return this.error("invalid number");
    }
    if (!this.atEnd() && this.s[this.i] === ".") {
      this.i++;
      if (this.digits() === 0) return this.peekError(this.atEnd() ? "EOF while parsing a value" : "invalid number");
    }
    if (!this.atEnd() && (this.s[this.i] === "e" || this.s[this.i] === "E")) {
      this.i++;
      if (!this.atEnd() && (this.s[this.i] === "+" || this.s[this.i] === "-")) this.i++;
      if (this.atEnd()) return this.error("EOF while parsing a value");
      if (this.digits() === 0) {
        this.i++;
        return this.error("invalid number");
      }
    }
    return null;
  }

  private string(): Failure | null {
    for (;;) {
      if (this.atEnd()) return this.error("EOF while parsing a string");
      const c = this.s[this.i++];
      if (c === '"') return null;
      if (c.charCodeAt(0) < 0x20) return this.error("control character (\\u0000-\\u001F) found while parsing a string");
      if (c !== "\\") continue;
      if (this.atEnd()) return this.error("EOF while parsing a string");
      const escape = this.s[this.i++];
      if ('"\\/bfnrt'.includes(escape)) continue;
      if (escape !== "u") return this.error("invalid escape");
      if (this.s.length - this.i < 4) {
        this.i = this.s.length;
        return this.error("EOF while parsing a string");
      }
      const hex = this.s.slice(this.i, this.i + 4);
      this.i += 4;
      if (!/^[0-9a-fA-F]{4}$/.test(hex)) return this.error("invalid escape");
    }
  }

  private array(): Failure | null {
    for (let first = true; ; first = false) {
      this.skipSpace();
      if (this.atEnd()) return this.peekError("EOF while parsing a list");
      if (this.s[this.i] === "]") {
        this.i++;
        return null;
      }
      if (!first) {
        if (this.s[this.i] !== ",") return this.peekError("expected `,` or `]`");
        this.i++;
        this.skipSpace();
        if (this.atEnd()) return this.peekError("EOF while parsing a value");
        if (this.s[this.i] === "]") return this.peekError("trailing comma");
      }
      const failure = this.value();
      if (failure) return failure;
    }
  }

  private object(): Failure | null {
    for (let first = true; ; first = false) {
      this.skipSpace();
      if (this.atEnd()) return this.peekError("EOF while parsing an object");
      if (this.s[this.i] === "}") {
        this.i++;
        return null;
      }
      if (!first) {
        if (this.s[this.i] !== ",") return this.peekError("expected `,` or `}`");
        this.i++;
        this.skipSpace();
        if (this.atEnd()) return this.peekError("EOF while parsing a value");
        if (this.s[this.i] === "}") return this.peekError("trailing comma");
      }
      if (this.s[this.i] !== '"') return this.peekError("key must be a string");
      this.i++;
      const key = this.string();
      if (key) return key;
      this.skipSpace();
      if (this.atEnd()) return this.peekError("EOF while parsing an object");
      if (this.s[this.i] !== ":") return this.peekError("expected `:`");
      this.i++;
      const failure = this.value();
      if (failure) return failure;
    }
  }
}

export function describeJsonError(text: string): string {
  // JSON.parse refused the text, so a failure is always found; the fallback
  // covers what this scan accepts and the page's parser does not.
  const failure = new Locator(text).document() ?? { message: "invalid JSON", at: text.length };
  const before = text.slice(0, failure.at);
  const line = before.split("\n").length;
  const column = before.length - (before.lastIndexOf("\n") + 1);
  return `${failure.message} at line ${line} column ${column}`;
}
