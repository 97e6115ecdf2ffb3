#!/usr/bin/env python3
"""Checks that the layers of src/ stay one-way.

  check-layers.py --table LAYERS [--src DIR] [--libraries LIBS --nm NM]

LAYERS is the layer table that the build writes (build/layers/layer-table.txt,
from src/CMakeLists.txt): each layer with its direct links and its files.
- Every #include "..." of a file of src/ that names a file of src/ must name a
  file of the file's own layer or of a layer below it (one it links, directly
  or through others).
- Every file of src/ with a C++ extension belongs to exactly one layer.
- With LIBS (build/layers/libraries.txt: each project library's archive and
  direct links), no library may use a symbol that only a project library it
  does not link (directly or through others) defines.
Prints each breach and exits 1 when there is one, else 0.
"""
import argparse
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_EXTENSIONS = ('.cpp', '.h')


def read_table(path):
    layers = {}  # name -> {'links': [...], 'files': [...]}
    current = None
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if line.startswith('layer '):
                current = line[6:].strip()
                layers[current] = {'links': [], 'files': []}
            elif line.startswith('links'):
                layers[current]['links'] = line[5:].split()
            elif line.startswith('file '):
                layers[current]['files'].append(line[5:])
    return layers


def closure(direct):
    """Each name with every name it reaches through direct links."""
    below = {}

    def reach(name, seen):
        if name in below:
            return below[name]
        result = set()
        for link in direct.get(name, []):
            if link in direct and link not in seen:
                result.add(link)
                result |= reach(link, seen | {link})
        below[name] = result
        return result

    for name in direct:
        reach(name, {name})
    return below


def check_includes(src, layers):
    breaches = []
    owner = {}
    for name, layer in layers.items():
        for f in layer['files']:
            if f in owner:
                breaches.append(f'{f}: in two layers, {owner[f]} and {name}')
            owner[f] = name
    for root, _, files in os.walk(src):
        for f in files:
            if f.endswith(SOURCE_EXTENSIONS):
                rel = os.path.relpath(os.path.join(root, f), src)
                if rel not in owner:
                    breaches.append(f'{rel}: in no layer (src/CMakeLists.txt names none that takes it)')
    below = closure({name: layer['links'] for name, layer in layers.items()})
    for rel, layer in sorted(owner.items()):
        path = os.path.join(src, rel)
        if not os.path.exists(path):
            continue
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                name = m.group(1)
                # Paths are written from src/; a bare name is the file's own folder's.
                candidates = [os.path.normpath(name), os.path.normpath(os.path.join(os.path.dirname(rel), name))]
                target = next((c for c in candidates if c in owner), None)
                if target is None:
                    continue
                other = owner[target]
                if other != layer and other not in below[layer]:
                    breaches.append(f'{rel}:{number}: includes {target} of {other}, which {layer} does not stand on')
    return breaches


def read_libraries(path):
    libraries = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0] == 'library':
                libraries[parts[1]] = {'archive': parts[2], 'links': parts[3:]}
    return libraries


def symbols(nm, archive):
    """(defined, strongly defined, undefined) global symbols of an archive."""
    out = subprocess.run([nm, '-g', archive], check=True, capture_output=True, text=True).stdout
    defined, strong, undefined = set(), set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == 'U':
            undefined.add(parts[1])
        elif len(parts) == 3:
            kind, name = parts[1], parts[2]
            if kind == 'U':
                undefined.add(name)
            else:
                defined.add(name)
                if kind in 'TDBRGS':
                    strong.add(name)
    return defined, strong, undefined - defined


def check_symbols(nm, libraries):
    breaches = []
    below = closure({name: lib['links'] for name, lib in libraries.items()})
    table = {name: symbols(nm, lib['archive']) for name, lib in libraries.items()}
    for name in sorted(libraries):
        _, _, undefined = table[name]
        reachable = set()
        for other in below[name]:
            reachable |= table[other][0]
        for symbol in sorted(undefined - reachable):
            owners = [other for other in sorted(libraries) if other != name and symbol in table[other][1]]
            if owners:
                breaches.append(f'{name} uses {symbol} of {", ".join(owners)} without linking it')
    return breaches


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--table', required=True)
    parser.add_argument('--src', default=os.path.join(os.path.dirname(__file__), '..', 'src'))
    parser.add_argument('--libraries')
    parser.add_argument('--nm', default='nm')
    args = parser.parse_args()
    layers = read_table(args.table)
    if not layers:
        print(f'{args.table}: no layers', file=sys.stderr)
        return 1
    breaches = check_includes(args.src, layers)
    unbuilt = []
    if args.libraries:
        libraries = read_libraries(args.libraries)
        # A build of some targets only (cmake --build ... --target core_tests)
        # leaves libraries unbuilt: name them rather than fail inside nm.
        unbuilt = sorted(name for name, lib in libraries.items() if not os.path.isfile(lib['archive']))
        if not unbuilt:
            breaches += check_symbols(args.nm, libraries)
    for b in breaches:
        print(b)
    if breaches:
        print(f'{len(breaches)} breach(es) of the layers', file=sys.stderr)
    if unbuilt:
        print(f'not built: {", ".join(unbuilt)}; the library check needs every project library '
              '(build them all first: cmake --build <the build folder>)', file=sys.stderr)
    if breaches or unbuilt:
        return 1
    print(f'{len(layers)} layers, {sum(len(l["files"]) for l in layers.values())} files: every include stays '
          'within its layer or below' + (', every library links what it uses' if args.libraries else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main())
