#!/usr/bin/env python3
"""Fails when a source folder includes a header of a higher layer.

Usage: check_layers.py SOURCE_DIR
Layers, lowest first; folders of one layer may include each other."""
import os
import re
import sys

LAYERS = [['support'], ['platform'], ['interp'], ['expr', 'preprocess'], ['commands'], ['plugin_host'],
          ['session'], ['host', 'shell']]
RANK = {folder: i for i, group in enumerate(LAYERS) for folder in group}


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else 'src'
    bad = []
    for folder in sorted(os.listdir(root)):
        if folder not in RANK:
            continue
        for d, _, names in os.walk(os.path.join(root, folder)):
            for n in sorted(names):
                if not n.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(d, n)
                for line_no, line in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
                    m = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
                    if m and m.group(1) in RANK and RANK[m.group(1)] > RANK[folder]:
                        bad.append(f'{path}:{line_no}: {folder} includes the higher layer {m.group(1)}')
    for b in bad:
        print(b)
    if bad:
        return 1
    print('no folder includes a higher layer')
    return 0


if __name__ == '__main__':
    sys.exit(main())
