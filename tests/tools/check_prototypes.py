#!/usr/bin/env python3
"""Fails when a .cpp file declares by hand a function or variable that another
source file defines: what a file offers others belongs in its own header.
Also fails on a weak symbol anywhere (features are switched on by hooks set
when the interpreter is made, so a changed signature cannot still link).

Usage: check_prototypes.py SOURCE_DIR
Only namespace-scope statements that start in column 0 are looked at (the
code base indents everything inside functions and classes)."""
import os
import re
import sys

DECL = re.compile(r'^(?:extern\s+)?(?:[A-Za-z_][\w:<>,]*[\s*&]+)+[*&]?([A-Za-z_]\w*)\s*\(')
EXTERN_VAR = re.compile(r'^extern\s+(?!"C")[^(]*?\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*;')
SKIP_START = ('#', '//', '/*', '*', '}', '{', 'namespace', 'using', 'template', 'struct', 'class', 'enum',
              'union', 'typedef', 'return', 'static_assert', 'TEST', 'if', 'for', 'while', 'switch')


def statements(text):
    """Column-0 statements: (line number, text up to the first ';' or '{')."""
    lines = text.split('\n')
    for i, line in enumerate(lines):
        if not line or line[0].isspace() or line.startswith(SKIP_START):
            continue
        stmt = line
        j = i
        while ';' not in stmt and '{' not in stmt and j + 1 < len(lines) and j - i < 8:
            j += 1
            stmt += ' ' + lines[j].strip()
        yield i + 1, stmt


def scan(path):
    """Names defined in the file, and the prototypes it writes."""
    text = open(path, encoding='utf-8', errors='replace').read()
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    defined, declared = set(), []
    for line_no, stmt in statements(text):
        m = DECL.match(stmt)
        if m:
            name = m.group(1)
            semi, brace = stmt.find(';'), stmt.find('{')
            if brace >= 0 and (semi < 0 or brace < semi):
                defined.add(name)
            elif semi >= 0 and '=' not in stmt[:stmt.find('(')]:
                declared.append((line_no, name))
            continue
        m = EXTERN_VAR.match(stmt)
        if m:
            declared.append((line_no, m.group(1)))
            continue
        # A variable defined at namespace scope: "type name = ...;" or "type name;".
        m = re.match(r'^(?:const\s+)?(?:[A-Za-z_][\w:<>,]*[\s*&]+)+([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?:=|;|\{)', stmt)
        if m and not stmt.startswith('extern'):
            defined.add(m.group(1))
    return defined, declared


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else 'src'
    files = []
    bad = []
    for d, _, names in os.walk(root):
        files += [os.path.join(d, n) for n in names if n.endswith('.cpp')]
        for n in names:
            if n.endswith(('.cpp', '.h')):
                path = os.path.join(d, n)
                for line_no, line in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
                    if re.search(r'__attribute__\s*\(\(\s*weak', line) or '#pragma weak' in line:
                        bad.append(f'{path}:{line_no}: weak symbol')
    info = {f: scan(f) for f in sorted(files)}
    owners = {}
    for f, (defined, _) in info.items():
        for name in defined:
            owners.setdefault(name, set()).add(f)
    for f, (defined, declared) in info.items():
        for line_no, name in declared:
            others = owners.get(name, set()) - {f}
            if others and name not in defined:
                bad.append(f'{f}:{line_no}: {name} is declared by hand; it is defined in '
                           f'{", ".join(sorted(others))} and belongs in that file\'s header')
    for b in bad:
        print(b)
    if bad:
        print(f'{len(bad)} hand-written declaration(s) of another file\'s function or variable')
        return 1
    print(f'{len(files)} files: no hand-written declaration of another file\'s function or variable')
    return 0


if __name__ == '__main__':
    sys.exit(main())
