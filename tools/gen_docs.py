#!/usr/bin/env python3
"""Manual pages and bash completion for qorvex, made from the built binary itself.

Usage: gen_docs.py QORVEX README OUTDIR

Every command's page comes from its own --help text (the usage lines in the code), the
one-line summary and the notes the README gives for it; the completion knows the command
names and each command's option words from the same help texts. OUTDIR gets man/qorvex.1,
man/qorvex-CMD.1 for each command, and completion/qorvex.
"""
import os
import re
import subprocess
import sys


def run(qorvex, args):
    try:
        p = subprocess.run([qorvex] + args, stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
    except subprocess.TimeoutExpired:
        return ""
    return p.stdout.decode("utf-8", "replace")


def help_text(qorvex, name):
    # "[" answers "--help" only inside its brackets.
    args = [name, "--help", "]"] if name == "[" else [name, "--help"]
    text = run(qorvex, args)
    return text if text.startswith("Usage:") else ""


def synopsis(help_lines):
    """The usage lines without their "Usage:"/"or" lead-ins."""
    out = []
    for i, line in enumerate(help_lines):
        if i == 0:
            out.append(line[len("Usage:"):].strip())
        elif re.match(r"^\s+or:?\s", line):
            out.append(re.sub(r"^\s+or:?\s+", "", line))
        else:
            break
    return out


def option_words(help_text_):
    words = []
    for line in help_text_.splitlines():
        if not re.match(r"^\s*-", line):
            continue
        for w in re.findall(r"(?<![\w-])(--?[A-Za-z0-9][\w-]*)", line):
            if w not in words:
                words.append(w)
    return words


def readme_parts(readme):
    """(summary per command, README notes per command)."""
    summary, notes = {}, {}
    section, bullet = "", None
    bullets = []
    for line in readme.splitlines():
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
        head = text[:60]
        for name in re.findall(r"`([^` ]+)", head):
            notes.setdefault(name, []).append(text)
    return summary, notes


def roff(text):
    text = text.replace("\\", "\\e")
    return "\n".join(("\\&" + l) if l.startswith((".", "'")) else l for l in text.split("\n"))


def page_name(name):
    return "qorvex-" + name


def write_page(outdir, version, name, summary, help_, notes):
    lines = help_.rstrip("\n").split("\n") if help_ else []
    syn = synopsis(lines)
    body = lines[len(syn):]
    while body and not body[0].strip():
        body = body[1:]
    title = page_name(name).upper()
    out = [f'.TH "{title}" 1 "" "qorvex {version}" "qorvex commands"', ".SH NAME",
           f"{roff(page_name(name))}, {roff(name)} \\- {roff(summary or 'a qorvex command')}", ".SH SYNOPSIS", ".nf"]
    out += [roff(s) for s in syn] + [roff("qorvex " + s) for s in syn]
    out += [".fi", ".SH DESCRIPTION", ".nf"] + [roff(l) for l in body] + [".fi"]
    if notes:
        out.append(".SH NOTES")
        for n in notes:
            out += [".PP", roff(n.replace("`", ""))]
    out += [".SH SEE ALSO", "\\fBqorvex\\fR(1)", ""]
    with open(os.path.join(outdir, "man", page_name(name) + ".1"), "w") as f:
        f.write("\n".join(out))


def write_index(outdir, version, names, summary):
    out = [f'.TH "QORVEX" 1 "" "qorvex {version}" "qorvex commands"', ".SH NAME",
           "qorvex \\- one executable carrying small POSIX-style commands", ".SH SYNOPSIS", ".nf",
           "qorvex COMMAND [ARGUMENT]...", "COMMAND [ARGUMENT]...      (through a link named after it)",
           "qorvex help | --help | --list | --version",
           "qorvex --install [-s] [--verbose] [DIR] | --uninstall [--verbose] [DIR]", ".fi",
           ".SH COMMANDS"]
    for n in names:
        out += [".TP", f"\\fB{roff(n)}\\fR ({roff(page_name(n))}(1))", roff(summary.get(n, ""))]
    out.append("")
    with open(os.path.join(outdir, "man", "qorvex.1"), "w") as f:
        f.write("\n".join(out))


def write_completion(outdir, names, options):
    def q(w):
        return "'" + w.replace("'", "'\\''") + "'"
    cases = "\n".join(f"    {q(n)}) words={q(' '.join(options[n]))} ;;" for n in names if options[n])
    script = f"""# bash completion for qorvex and its commands (generated from their help texts)
_qorvex_options() {{
  local words=
  case "$1" in
{cases}
  esac
  printf '%s' "$words"
}}

_qorvex() {{
  local cur=${{COMP_WORDS[COMP_CWORD]}} cmd=${{COMP_WORDS[0]##*/}}
  if [[ $cmd == *qorvex* ]]; then
    if [[ $COMP_CWORD -eq 1 ]]; then
      COMPREPLY=($(compgen -W {q(' '.join(names) + ' help --list --version --install --uninstall')} -- "$cur"))
      return
    fi
    cmd=${{COMP_WORDS[1]}}
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_qorvex_options "$cmd")" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}}
complete -o filenames -F _qorvex qorvex
"""
    with open(os.path.join(outdir, "completion", "qorvex"), "w") as f:
        f.write(script)


def main():
    qorvex, readme_path, outdir = sys.argv[1:4]
    os.makedirs(os.path.join(outdir, "man"), exist_ok=True)
    os.makedirs(os.path.join(outdir, "completion"), exist_ok=True)
    version = run(qorvex, ["--version"]).strip().replace("qorvex v", "")
    names = run(qorvex, ["--list"]).split()
    with open(readme_path, encoding="utf-8") as f:
        summary, notes = readme_parts(f.read())
    options = {}
    for n in names:
        h = help_text(qorvex, n)
        options[n] = option_words(h)
        write_page(outdir, version, n, summary.get(n), h, notes.get(n, []))
    write_index(outdir, version, names, summary)
    write_completion(outdir, names, options)


if __name__ == "__main__":
    main()
