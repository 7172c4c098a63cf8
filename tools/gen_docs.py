#!/usr/bin/env python3
"""Manual pages, bash completion and the README's list of extension options, made from the
sources alone (nothing is run, so a cross build makes the same pages).

Usage: gen_docs.py SOURCE_DIR OUTDIR     pages in OUTDIR/man (and gzipped in OUTDIR/man.gz),
                                         completion in OUTDIR/completion/qorvex
       gen_docs.py --readme SOURCE_DIR   rewrites the generated list in SOURCE_DIR/README.md
       gen_docs.py --check-readme SOURCE_DIR   fails when that list is out of date

What each page says comes from:
  - the command table (src/front/tools.cpp): the names, in their order;
  - each command's usage table in its source (the text --help prints): the synopsis, the
    description and the options it names; its long-option rows add their spellings;
  - tools/options.txt: every option and operand word beyond the usage text (the extensions);
  - tools/gnu_differences.txt: where a command differs from GNU's;
  - README.md: the one-line summary of each command, the notes that name it, and its rows
    of the POSIX mode's table (what POSIXLY_CORRECT changes).
"""
import gzip
import os
import re
import sys

README_BEGIN = "<!-- extension options: made by tools/gen_docs.py --readme from tools/options.txt -->"
README_END = "<!-- end of extension options -->"


# ---- reading the sources -------------------------------------------------------------------

ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'", "a": "\a", "b": "\b", "e": "\x1b",
           "r": "\r", "v": "\v", "f": "\f", "?": "?"}


def unescape(s):
    out, i = [], 0
    while i < len(s):
        if s[i] != "\\":
            out.append(s[i])
            i += 1
            continue
        n = s[i + 1]
        if n in ESCAPES:
            out.append(ESCAPES[n])
            i += 2
        elif n in "01234567":
            j = i + 1
            while j < len(s) and j < i + 4 and s[j] in "01234567":
                j += 1
            out.append(chr(int(s[i + 1:j], 8)))
            i = j
        elif n == "x":
            j = i + 2
            while j < len(s) and s[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(chr(int(s[i + 2:j], 16)))
            i = j
        else:
            raise ValueError("unknown escape in " + s)
    return "".join(out)


ARRAY = re.compile(r"\b(\w+)\s*\[[^\]]*\](?:\s*\[[^\]]*\])?\s*=\s*\{")
LITERAL = r'"((?:[^"\\\n]|\\.)*)"'


def strip_comments(text):
    out, i = [], 0
    while i < len(text):
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = len(text) if i < 0 else i
        elif text.startswith("/*", i):
            i = text.find("*/", i) + 2
        elif text[i] in "\"'":
            q, j = text[i], i + 1
            while text[j] != q:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def braced(text, start):
    """The text from `start` to the brace that closes the one before it."""
    depth, i = 1, start
    while depth:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        depth += {"{": 1, "}": -1}.get(c, 0)
        i += 1
    return text[start:i - 1]


def string_arrays(text):
    """(name, [strings]) for each array initialised with string literals only."""
    for m in ARRAY.finditer(text):
        body = braced(text, m.end())
        if not body.strip() or re.search(r"[^\s,]", re.sub(LITERAL, "", body)):
            continue
        items, cur = [], None
        for tok in re.finditer(LITERAL + "|,", body):
            if tok.group(0) == ",":
                if cur is not None:
                    items.append(cur)
                cur = None
            else:
                cur = (cur or "") + unescape(tok.group(1))
        if cur is not None:
            items.append(cur)
        yield m.group(1), items


def long_option_rows(text):
    """(spelling, short letter or None) for each row of each e_longoption table."""
    for m in re.finditer(r"e_longoption\s+\w+\s*\[\s*\]\s*=\s*\{", text):
        for row in re.finditer(r'\{\s*"(--?[^"]+)"\s*,\s*([^}]+?)\s*\}', braced(text, m.end())):
            code = row.group(2)
            letter = re.fullmatch(r"'(.)'", code)
            yield row.group(1), letter.group(1) if letter else None


def command_names(source):
    with open(os.path.join(source, "src/front/tools.cpp"), encoding="utf-8") as f:
        table = strip_comments(f.read())
    body = table[table.index("u_tools[]"):]
    return re.findall(r'\{\s*"([^"]+)"\s*,\s*qx_\w+\s*\}', body)


def read_sources(source):
    """{command: usage text}, {command: [(long spelling, letter)]}, {name: integer constant},
    and the commands that scan their options with the option parser."""
    usage, longs, constants, parsed = {}, {}, {}, set()
    root = os.path.join(source, "src/commands")
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs if f.endswith((".cpp", ".hpp")))
    texts = {}
    for path in files:
        with open(path, encoding="utf-8") as f:
            texts[path] = strip_comments(f.read())
        for name, value in re.findall(r"constexpr\s+[\w:]+\s+(\w+)\s*=\s*(\d+)\s*;", texts[path]):
            constants[name] = int(value)
    owners = {}  # file -> the commands whose usage tables it holds
    for path in files:
        arrays = list(string_arrays(texts[path]))
        heads = [(n, a) for n, a in arrays if a and a[0].startswith("Usage: ")]
        # A body shared by several heads in one file (chown and chgrp).
        shared = [a for n, a in arrays if n == "usage_lines" and a and not a[0].startswith("Usage: ")]
        for _, lines in heads:
            name = lines[0][len("Usage: "):].split()[0]
            usage[name] = "".join(lines + (shared[0] if shared else []))
            owners.setdefault(path, []).append(name)
    for path in files:
        rows = list(long_option_rows(texts[path]))
        scans = "e_initoption" in texts[path]
        if not rows and not scans:
            continue
        # Long options belong to the commands of their file, else of their folder.
        cmds = owners.get(path) or [c for p, cs in owners.items() if os.path.dirname(p) == os.path.dirname(path)
                                    and os.path.dirname(path) != root for c in cs]
        for c in cmds:
            longs.setdefault(c, []).extend(rows)
            if scans:
                parsed.add(c)
    return usage, longs, constants, parsed


def version(source):
    with open(os.path.join(source, "src/util/version.hpp"), encoding="utf-8") as f:
        return re.search(r'qx_version\[\]\s*=\s*"([^"]+)"', f.read()).group(1)


# ---- the tables ----------------------------------------------------------------------------

def table_rows(path, fields):
    """Rows of a table file: lines of `fields` fields separated by '|'; '#' lines are comments."""
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cells = [c.strip() for c in line.split("|", fields - 1)]
            if len(cells) != fields or not cells[0]:
                sys.exit(f"{path}:{number}: want {fields} fields separated by '|': {line}")
            rows.append(cells)
    return rows


class Option:
    """One line under OPTIONS (or OPERANDS): its spellings, the value it takes, what it does."""

    def __init__(self, spellings, value, text, extension):
        self.spellings, self.value, self.text, self.extension = spellings, value, text, extension

    def is_operand(self):
        return not self.spellings[0].startswith("-")


def usage_options(text):
    """The options and operands a usage text lists, and the lines that are left."""
    options, rest = [], []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        m = re.match(r"^\s+(-\S.*)$", line)
        op = re.match(r"^\s{1,2}([a-z]+)=(\S+)\s{2,}(.*)$", line)
        if m:
            options.append(parse_option_line(m.group(1)))
        elif op:
            text_ = op.group(3)
            # Continuation lines, indented to the text's column.
            col = line.index(text_)
            while i + 1 < len(lines) and lines[i + 1].startswith(" " * col) and lines[i + 1].strip():
                i += 1
                text_ += "; " + lines[i].strip()
            options.append(Option([op.group(1) + "="], op.group(2), text_, False))
        else:
            rest.append(line)
        i += 1
    return options, rest


def parse_option_line(line):
    chunks = re.split(r"\s{2,}", line.strip())
    spellings, value = [], ""
    while chunks and (chunks[0].startswith("-") or (spellings and re.fullmatch(r"[A-Z][A-Z_]*", chunks[0]))):
        chunk = chunks.pop(0)
        if not chunk.startswith("-"):
            value = chunk
            continue
        for word in re.split(r",?\s+|,", chunk):
            if not word:
                continue
            if word.startswith("-"):
                if "=" in word:
                    word, value = word.split("=", 1)
                spellings.append(word)
            else:
                value = word
    text = "  ".join(chunks)
    m = re.match(r"^([A-Z][A-Z_]*) -- (.*)$", text)  # "-o    FILE -- write result to FILE"
    if m:
        value, text = m.group(1), m.group(2)
    m = re.match(r"^(--[\w-]+(?:, --[\w-]+)*)\s*;\s*(.*)$", text)  # "-e    --long ; text"
    if m:
        spellings += [w.strip() for w in m.group(1).split(",")]
        text = m.group(2)
    return Option(spellings, value, text, False)


def spellings_of(cell):
    return [w for w in re.split(r"[\s,]+", cell) if w]


def command_options(name, usage, longs, extensions, parsed):
    options, rest = usage_options(usage) if usage else ([], [])
    if parsed:
        # The parser takes a long spelling only from the command's table: one the usage text
        # names but the table lacks is not taken (watch's).
        taken = {s for s, _ in longs} | {"--help", "--version"}
        for o in options:
            o.spellings = [s for s in o.spellings if not s.startswith("--") or s in taken]
    by_spelling = {s: o for o in options for s in o.spellings}
    own = {w for cmd, spell, _, _ in extensions if cmd == name for w in spellings_of(spell)}
    for cmd, spell, value, text in extensions:
        if cmd != name and (cmd != "*" or any(w in own for w in spellings_of(spell))):
            continue
        words = spellings_of(spell)
        known = next((by_spelling[w] for w in words if w in by_spelling), None)
        if known:  # a row that names a usage option adds spellings to it and may say more
            known.spellings += [w for w in words if w not in known.spellings]
            known.value = known.value or value
            known.text = known.text if known.text else text
        else:
            if not text:
                sys.exit(f"tools/options.txt: {cmd} {spell}: a new option needs its text")
            known = Option(words, value, text, True)
            options.append(known)
        for w in words:
            by_spelling[w] = known
    for spelling, letter in longs:
        if spelling in by_spelling:
            continue
        short = by_spelling.get("-" + letter) if letter else None
        if short:  # a long row for a short letter: another spelling of it
            short.spellings.append(spelling)
            by_spelling[spelling] = short
    return options, rest


# ---- roff ----------------------------------------------------------------------------------

def roff(text):
    """Plain text as roff: backslashes escaped, dashes as \\- (write() guards leading dots)."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "".join(c if ord(c) < 128 else "\\(em" if c == "\u2014" else f"\\[u{ord(c):04X}]" for c in text)


def roff_marked(text):
    """README text: `literal` in bold, the rest plain."""
    parts = re.split(r"`([^`]*)`", text)
    return "".join(f"\\fB{roff(p)}\\fR" if i % 2 else roff(p) for i, p in enumerate(parts))


def bold(word):
    return f"\\fB{roff(word)}\\fR"


def option_head(o):
    if o.is_operand():
        return ", ".join(bold(s) + (f"\\fI{roff(o.value)}\\fR" if o.value and s.endswith("=") else "")
                         for s in o.spellings)
    return ", ".join(bold(s) + (f"\\fI{roff(v)}\\fR" if v else "") for s, v in
                     ((s, value_after(s, o.value)) for s in o.spellings))


def value_after(spelling, value):
    """How a value follows the spelling: "-o FILE", "--file=DEVICE", "--color[=WHEN]"."""
    if not value:
        return ""
    if value.startswith("["):
        return "[=" + value[1:] if spelling.startswith("--") else " " + value
    return ("=" if spelling.startswith("--") else " ") + value


def option_order(o):
    """As GNU's pages: by letter, lower case first; long-only options by name; --help and
    --version last."""
    s = o.spellings[0]
    last = s in ("--help", "--version")
    word = s.lstrip("-")
    return (last, word.lower(), word.isupper(), s)


def first_sentence_dropped(paragraph):
    """The summary paragraph of a usage text without its first sentence (the page's NAME line
    says what the command does)."""
    text = " ".join(l.strip() for l in paragraph)
    m = re.match(r"^.*?[.;](?:\s+|$)", text)
    return text[m.end():].strip() if m else ""


def write_page(outdir, ver, name, summary, usage, options, rest, differences, posix, notes):
    usage_lines = usage.split("\n") if usage else []
    synopsis = []
    for i, line in enumerate(usage_lines):
        if i == 0 and line.startswith("Usage: "):
            synopsis.append(line[len("Usage: "):].strip())
        elif i and re.match(r"^\s+or:?\s", line):
            synopsis.append(re.sub(r"^\s+or:?\s+", "", line))
        else:
            break
    if not synopsis:
        synopsis = [name]
    body = rest[len(synopsis):]
    while body and not body[-1].strip():
        body.pop()
    head_paragraph = []
    while body and body[0].strip():
        head_paragraph.append(body.pop(0))
    title = ("qorvex-" + name).upper()
    out = [f'.TH "{title}" 1 "" "qorvex {ver}" "qorvex commands"', ".SH NAME",
           f"qorvex\\-{roff(name)}, {roff(name)} \\- {roff_marked(summary or 'a qorvex command')}",
           ".SH SYNOPSIS", ".nf"]
    out += [roff(s) for s in synopsis] + [roff("qorvex " + s) for s in synopsis] + [".fi"]
    out += [".SH DESCRIPTION", roff_marked(sentence(summary or name))]
    more = first_sentence_dropped(head_paragraph)
    if more:
        out.append(roff(more))
    blocks = []
    for line in body:
        if line.strip():
            if not blocks or blocks[-1] is None:
                blocks.append([])
            blocks[-1].append(line)
        elif blocks and blocks[-1] is not None:
            blocks.append(None)
    for b in blocks:
        if b:
            out += [".PP", ".nf"] + [roff(l) for l in b] + [".fi"]
    opts = sorted((o for o in options if not o.is_operand()), key=option_order)
    operands = [o for o in options if o.is_operand()]
    for heading, group in (("OPTIONS", opts), ("OPERANDS", operands)):
        if group:
            out.append(".SH " + heading)
            for o in group:
                out += [".TP", option_head(o), roff_marked(o.text)]
    if differences or posix:
        out.append(".SH DIFFERENCES FROM GNU")
        for d in differences:
            out += [".PP", roff_marked(d)]
    if posix:
        out += [".SS POSIX mode",
                roff_marked("With `POSIXLY_CORRECT` in the environment (any value) the command behaves as POSIX "
                            "says, and as GNU's does under that variable:")]
        for default, mode in posix:
            out += [".TP", roff_marked("Default: " + default), roff_marked("POSIX mode: " + mode)]
    if notes:
        out.append(".SH NOTES")
        for n in notes:
            out += [".PP", roff_marked(n)]
    out += [".SH SEE ALSO", "\\fBqorvex\\fR(1)", ""]
    write(outdir, "qorvex-" + name + ".1", "\n".join(out))


def sentence(text):
    text = text.strip()
    return text[:1].upper() + text[1:] + ("" if text.endswith(".") else ".")


def write(outdir, name, text):
    # A text line that starts with a dot or a quote would be read as a request.
    text = "\n".join(("\\&" + l) if l.startswith((".", "'")) and not re.match(r"^\.[A-Z]{2}\b|^\.(nf|fi)$", l)
                     else l for l in text.split("\n"))
    with open(os.path.join(outdir, "man", name), "w", encoding="utf-8") as f:
        f.write(text)
    # mtime 0 and no name in the header: the same page gives the same bytes.
    with open(os.path.join(outdir, "man.gz", name + ".gz"), "wb") as f:
        f.write(gzip.compress(text.encode("utf-8"), 9, mtime=0))


def write_index(outdir, ver, names, summary):
    out = [f'.TH "QORVEX" 1 "" "qorvex {ver}" "qorvex commands"', ".SH NAME",
           "qorvex \\- one executable carrying small POSIX\\-style commands", ".SH SYNOPSIS", ".nf",
           "qorvex COMMAND [ARGUMENT]...", "COMMAND [ARGUMENT]...      (through a link named after it)",
           "qorvex help | \\-\\-help | \\-\\-list | \\-\\-version",
           "qorvex \\-\\-install [\\-s] [\\-\\-verbose] [DIR] | \\-\\-uninstall [\\-\\-verbose] [DIR]", ".fi",
           ".SH COMMANDS"]
    for n in names:
        out += [".TP", f"{bold(n)} (\\fBqorvex\\-{roff(n)}\\fR(1))", roff_marked(summary.get(n, ""))]
    out.append("")
    write(outdir, "qorvex.1", "\n".join(out))


# ---- README --------------------------------------------------------------------------------

def posix_rows(readme):
    """The rows of the README's POSIX mode table: (command cell, default, POSIX mode)."""
    rows, inside = [], False
    for line in readme.splitlines():
        if line.startswith("## "):
            inside = line.strip() == "## POSIX mode"
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if inside and line.startswith("|") else []
        if len(cells) == 3 and cells[0] != "command" and not set(cells[0]) <= set("-: "):
            rows.append(cells)
    return rows


def readme_parts(readme):
    """(summary per command, README notes per command)."""
    summary, notes = {}, {}
    section, bullet = "", None
    bullets = []
    inside_generated = False
    for line in readme.splitlines():
        if line.strip() == README_BEGIN:
            inside_generated = True
        if line.strip() == README_END:
            inside_generated = False
            continue
        if inside_generated:
            continue
        if line.startswith("## "):
            section = line[3:].strip()
            continue
        m = re.match(r"^- `([^`]+)` — (.*)", line)
        if section == "Commands" and m:
            summary[m.group(1)] = m.group(2)
            continue
        if section in ("Behaviour worth knowing", "Extensions"):
            if line.startswith("- "):
                bullet = [line[2:].strip()]
                bullets.append(bullet)
            elif line.startswith("  ") and bullet is not None:
                bullet.append(line.strip())
            else:
                bullet = None
    for b in bullets:
        text = " ".join(b)
        for name in dict.fromkeys(re.findall(r"`([^` ]+)", text[:60])):
            notes.setdefault(name, []).append(text)
    return summary, notes


def readme_list(names, extensions):
    """The README's list of extension options, one line per command."""
    def shown(rows):
        words = []
        for _, spell, value, _ in rows:
            w = " ".join(spellings_of(spell))
            words.append(f"`{w}{value if spell.endswith('=') else value_after(spellings_of(spell)[-1], value)}`")
        return ", ".join(words)
    every = [r for r in extensions if r[0] == "*"]
    common = {w for r in every for w in spellings_of(r[1])}
    out = [README_BEGIN, "", f"- every command: {shown(every)}"]
    for n in names:
        # Rows that only name a value, or say what a word of every command means here, add none.
        rows = [r for r in extensions if r[0] == n and r[3] and not set(spellings_of(r[1])) & common]
        if rows:
            out.append(f"- `{n}`: {shown(rows)}")
    out += ["", README_END]
    return out


def replace_readme_list(readme, block):
    lines = readme.split("\n")
    try:
        a = lines.index(README_BEGIN)
        b = lines.index(README_END, a)
    except ValueError:
        sys.exit(f"README.md has no generated list ({README_BEGIN})")
    return "\n".join(lines[:a] + block + lines[b + 1:])


# ---- completion ----------------------------------------------------------------------------

def write_completion(outdir, names, words):
    def q(w):
        return "'" + w.replace("'", "'\\''") + "'"
    cases = "\n".join(f"    {q(n)}) words={q(' '.join(words[n]))} ;;" for n in names if words[n])
    names_text = " ".join(n for n in names)
    script = f"""# bash completion for qorvex and its commands (made by tools/gen_docs.py from their tables)
_qorvex_words() {{
  local words=
  case "$1" in
{cases}
  esac
  printf '%s' "$words"
}}

# Is the command word ($1) qorvex itself, or a link to it?
_qorvex_is_ours() {{
  local p=$1
  [[ $p == */* ]] || p=$(type -P -- "$p") || return 1
  [[ -n $p ]] || return 1
  [[ ${{p##*/}} == *qorvex* ]] && return 0
  [[ -L $p ]] || return 1
  p=$(readlink -f -- "$p") || return 1
  [[ ${{p##*/}} == *qorvex* ]]
}}

_qorvex() {{
  local cur=${{COMP_WORDS[COMP_CWORD]}} cmd=${{COMP_WORDS[0]##*/}} w
  if [[ $cmd == *qorvex* ]]; then
    if [[ $COMP_CWORD -eq 1 ]]; then
      COMPREPLY=($(compgen -W {q(names_text + ' help --help --list --version --install --uninstall')} -- "$cur"))
      return
    fi
    cmd=${{COMP_WORDS[1]}}
  fi
  local words=$(_qorvex_words "$cmd")
  local options=() operands=()
  for w in $words; do
    if [[ $w == -* ]]; then options+=("$w"); else operands+=("$w"); fi
  done
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "${{options[*]}}" -- "$cur"))
  elif [[ ${{#operands[@]}} -gt 0 && $cur != */* ]]; then
    COMPREPLY=($(compgen -W "${{operands[*]}}" -- "$cur"))
    [[ ${{#COMPREPLY[@]}} -eq 1 && ${{COMPREPLY[0]}} == *= ]] && compopt -o nospace 2>/dev/null
    [[ ${{#COMPREPLY[@]}} -gt 0 ]] || COMPREPLY=($(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}}
complete -o filenames -F _qorvex qorvex

# The command names: completed as qorvex's own wherever the name leads to a qorvex link (the
# package's /usr/lib/qorvex/bin on PATH, ./ls there); elsewhere the completion the name had
# before (another package's, or the one bash-completion would load) goes on as it was.
declare -gA _qorvex_before
_qorvex_link() {{
  if _qorvex_is_ours "$1"; then
    _qorvex "$@"
    return
  fi
  local name=${{1##*/}} spec
  if [[ -z ${{_qorvex_before[$name]+set}} ]]; then
    # Nothing completed it when we came: let bash-completion load what it has for the name.
    complete -r -- "$name" 2>/dev/null
    if declare -F __load_completion >/dev/null && __load_completion "$name"; then
      spec=$(complete -p -- "$name" 2>/dev/null)
    fi
    _qorvex_claim "$name" "$spec"
  fi
  spec=${{_qorvex_before[$name]}}
  if [[ $spec =~ \\ -F\\ ([^ ]+) ]]; then
    local fn=${{BASH_REMATCH[1]}} opt
    for opt in $(sed -n 's/.* -o \\([a-z]*\\).*/\\1/p' <<<"${{spec// -o /$'\\n' -o }}"); do
      compopt -o "$opt" 2>/dev/null
    done
    "$fn" "$@"
  else
    compopt -o bashdefault -o default 2>/dev/null
    COMPREPLY=()
  fi
}}
# Takes NAME over, keeping the spec it had (or "" for none) to fall back on.
_qorvex_claim() {{
  case $2 in *" -F _qorvex_link "*) return ;; esac
  if [[ -n $2 && $2 != *" -F "* ]]; then
    return # a completion that is no function: left alone
  fi
  _qorvex_before[$1]=$2
  complete -o filenames -F _qorvex_link -- "$1"
}}
for w in {names_text}; do
  [[ $w == "[" ]] && continue
  if [[ -z ${{_qorvex_before[$w]+set}} ]]; then
    _qorvex_claim "$w" "$(complete -p -- "$w" 2>/dev/null)"
  fi
done
unset w
"""
    with open(os.path.join(outdir, "completion", "qorvex"), "w", encoding="utf-8") as f:
        f.write(script)


def completed(spelling):
    """Options and operand words are completed; placeholders (-NUM) and letters of a mode are not."""
    if spelling.startswith("-"):
        return not re.fullmatch(r"-[A-Z]{2,}", spelling)
    return "=" in spelling


# ---- main ----------------------------------------------------------------------------------

def load(source):
    names = command_names(source)
    usage, longs, constants, parsed = read_sources(source)
    # dd prints its usage through printf with its default block size.
    if "dd" in usage and "DD_DEFAULT_BS" in constants:
        usage["dd"] = usage["dd"].replace("%u", str(constants["DD_DEFAULT_BS"]))
    # A command without a table of its own is the "or" form of another's ([ in test's).
    for n in names:
        if n not in usage:
            for other, text in list(usage.items()):
                if re.search(r"^\s+or:?\s+" + re.escape(n) + r"\s", text, re.M):
                    usage[n] = text
                    longs.setdefault(n, longs.get(other, []))
                    if other in parsed:
                        parsed.add(n)
    def each_command(rows):  # a row for several commands is a row for each
        out = []
        for row in rows:
            for cmd in row[0].split():
                if cmd != "*" and cmd not in names:
                    sys.exit(f"tools: a row names no command: {cmd}")
                out.append([cmd] + row[1:])
        return out
    extensions = each_command(table_rows(os.path.join(source, "tools/options.txt"), 4))
    differences = each_command(table_rows(os.path.join(source, "tools/gnu_differences.txt"), 2))
    return names, usage, longs, parsed, extensions, differences


def main():
    args = sys.argv[1:]
    if args and args[0] in ("--readme", "--check-readme"):
        source = args[1]
        names, _, _, _, extensions, _ = load(source)
        path = os.path.join(source, "README.md")
        with open(path, encoding="utf-8") as f:
            readme = f.read()
        new = replace_readme_list(readme, readme_list(names, extensions))
        if args[0] == "--check-readme":
            if new != readme:
                sys.exit("README.md's list of extension options is out of date: run tools/gen_docs.py --readme .")
            return
        with open(path, "w", encoding="utf-8") as f:
            f.write(new)
        return
    source, outdir = args
    for sub in ("man", "man.gz", "completion"):
        os.makedirs(os.path.join(outdir, sub), exist_ok=True)
    names, usage, longs, parsed, extensions, differences = load(source)
    ver = version(source)
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    summary, notes = readme_parts(readme)
    modes = posix_rows(readme)
    words = {}
    for n in names:
        options, rest = command_options(n, usage.get(n, ""), longs.get(n, []), extensions, n in parsed)
        for o in options:  # the table's own placeholders
            o.text = re.sub(r"\bCMD\b", n, re.sub(r"\bVERSION\b", ver, o.text))
        words[n] = list(dict.fromkeys(s for o in options for s in o.spellings if completed(s)))
        # A row names its commands in backquotes, or "every command with options" (those
        # that scan them with the option parser).
        posix = [(d, m) for c, d, m in modes
                 if n in re.findall(r"`([^`]+)`", c) or (c.startswith("every command") and n in parsed)]
        write_page(outdir, ver, n, summary.get(n), usage.get(n, ""), options, rest,
                   [d for c, d in differences if c == n], posix, notes.get(n, []))
    write_index(outdir, ver, names, summary)
    write_completion(outdir, names, words)


if __name__ == "__main__":
    main()
