#!/usr/bin/env python3
"""Checks that the layers of src/ stay one-way.

  check-layers.py --table LAYERS [--src DIR] [--cxx CXX]
                  [--libraries LIBS --nm NM [--cxxfilt CXXFILT]]

LAYERS is the layer table that the build writes (build/layers/layer-table.txt,
from src/CMakeLists.txt): each layer with its direct links and its files.
- Every file of src/ with a C or C++ extension belongs to exactly one layer.
- Every #include of a file of src/ that names a file of src/ must name a file
  of the file's own layer or of a layer below it (one it links, directly or
  through others). Both forms count, "..." (the file's own folder first,
  then src/) and <...> (src/), also across line splices and comments. A file
  of src/ that no layer takes but that a file includes (a new .inl, .hpp, a
  table of any extension) is checked as the includer's: an include routed
  through it is seen.
- An include that does not write its file out (#include NAME, a macro) is
  left to the compiler CXX (default: $CXX, else c++): its reading of the file
  (-H) says which files the file includes, and they are checked as above.
  Only files with such an include cost a compiler run; one whose macro the
  file alone does not define fails the check.
- With LIBS (build/layers/libraries.txt: each project library's archive and
  direct links), no library may use a symbol that only a project library it
  does not link (directly or through others) defines. Symbols are printed
  demangled (c++filt beside NM, else on the PATH).
Prints each breach and exits 1 when there is one, else 0.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

# The extensions of the files that a layer takes (src/CMakeLists.txt globs the
# same headers): sources make the layer's library, headers belong to it.
SOURCE_EXTENSIONS = ('.cpp', '.cc', '.cxx', '.c')
HEADER_EXTENSIONS = ('.h', '.hh', '.hpp', '.hxx', '.inl', '.ipp', '.tpp', '.inc')
CXX_EXTENSIONS = SOURCE_EXTENSIONS + HEADER_EXTENSIONS

# What the preprocessor sees of a text before its directives: comments, and
# string and character literals, which hide what looks like a comment or a
# directive inside them.
TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^()\\\s]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                    re.S)
# An include directive ("%:" is the digraph of "#"), and its operand when the
# file is written out.
DIRECTIVE = re.compile(r'^\s*(?:#|%:)\s*(?:include|include_next|import)\b\s*(.*?)\s*$')
LITERAL = re.compile(r'^(?:"([^"]+)"|<([^>]+)>)$')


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


def include_directives(text):
    """(line, operand) of each include directive of a file's text, line
    splices joined and comments removed as the preprocessor does first."""
    # Splices: each logical line keeps the number of its first physical line.
    logical, numbers, pending, first = [], [], [], None
    for number, line in enumerate(text.replace('\r\n', '\n').split('\n'), 1):
        if first is None:
            first = number
        if line.endswith('\\'):
            pending.append(line[:-1])
            continue
        logical.append(''.join(pending) + line)
        numbers.append(first)
        pending, first = [], None
    if pending:
        logical.append(''.join(pending))
        numbers.append(first)

    def blank(m):
        # Comments become a blank, raw strings (which may span lines and
        # hold what looks like a directive) an empty one; other literals
        # stay, an include's "name" among them.
        token = m.group(0)
        if token.startswith('/*'):
            return ' ' + '\n' * token.count('\n')
        if token.startswith('R'):
            return '""' + '\n' * token.count('\n')
        return ' ' if token.startswith('//') else token

    # A block comment keeps its line breaks, so that lines keep their numbers.
    lines = TOKENS.sub(blank, '\n'.join(logical)).split('\n')
    for index, line in enumerate(lines):
        m = DIRECTIVE.match(line)
        if m:
            yield numbers[index], m.group(1)


def resolve(src, rel, name, quoted):
    """The file of src/ (relative to it) that an include names, or None: a
    quoted name is looked for in the including file's folder first, then in
    src/; a name in angle brackets in src/ only."""
    candidates = [os.path.join(os.path.dirname(rel), name)] if quoted else []
    candidates.append(name)
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if candidate.startswith('..') or os.path.isabs(candidate):
            continue
        if os.path.isfile(os.path.join(src, candidate)):
            return candidate
    return None


def compiler_includes(cxx, src, rel):
    """(the files of src/ that rel includes itself, as the compiler resolves
    its includes; None) or (None, the compiler's complaint)."""
    root = os.path.realpath(src)
    # -H names each file opened, one dot per level: one dot, the file's own
    # includes. -MM -MG: a header that is not there (made by the build) is no
    # error; -x c++: headers and other extensions too.
    result = subprocess.run([cxx, '-std=c++20', '-x', 'c++', '-I', root, '-MM', '-MG', '-H', os.path.join(root, rel)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return None, (result.stderr.strip().splitlines() or ['exit %d' % result.returncode])[0]
    included = set()
    for line in result.stderr.splitlines():
        if line.startswith('. '):
            relative = os.path.relpath(os.path.realpath(line[2:]), root)
            if not relative.startswith('..'):
                included.add(relative)
    return included, None


def check_includes(src, layers, cxx):
    breaches = []
    owner = {}
    for name, layer in layers.items():
        for f in layer['files']:
            if f in owner:
                breaches.append(f'{f}: in two layers, {owner[f]} and {name}')
            owner[f] = name
    unowned = set()
    for root, _, files in os.walk(src):
        for f in files:
            if f.endswith(CXX_EXTENSIONS):
                rel = os.path.relpath(os.path.join(root, f), src)
                if rel not in owner:
                    unowned.add(rel)
                    breaches.append(f'{rel}: in no layer (src/CMakeLists.txt names none that takes it)')
    below = closure({name: layer['links'] for name, layer in layers.items()})
    reported = set()

    def check(rel, layer, where, target, how, via):
        if target in owner:
            other = owner[target]
            if other == layer or other in below[layer] or (rel, target, layer) in reported:
                return
            reported.add((rel, target, layer))
            note = f' ({rel} is in no layer; {via} of {layer} includes it)' if via else ''
            breaches.append(f'{where}: includes {target} of {other}{how}, which {layer} does not stand on{note}')
        elif target not in unowned:
            unowned.add(target)
            breaches.append(f'{target}: in no layer, but {rel} includes it')

    # Each file is read as its own layer's; a file of no layer that one
    # includes, as the includer's (a file may be reached from several).
    work = [(rel, layer, None) for rel, layer in sorted(owner.items(), reverse=True)]
    seen = set((rel, layer) for rel, layer, _ in work)
    resolved = {}
    while work:
        rel, layer, via = work.pop()
        path = os.path.join(src, rel)
        if not os.path.isfile(path):
            continue
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
        targets = []
        computed = []
        for number, operand in include_directives(text):
            m = LITERAL.match(operand)
            if not m:
                computed.append((number, operand))
                continue
            target = resolve(src, rel, m.group(1) or m.group(2), m.group(1) is not None)
            if target is not None:
                targets.append((f'{rel}:{number}', target, ''))
        if computed:
            # An include that names no file literally (a macro): the
            # compiler's own reading of the file says what it includes.
            first = rel not in resolved
            if first:
                resolved[rel] = compiler_includes(cxx, src, rel)
            included, problem = resolved[rel]
            where = f'{rel}:{computed[0][0]}'
            if problem and first:
                breaches.append(f'{where}: #include {computed[0][1]}: the compiler cannot read the file ({problem})')
            elif not problem:
                how = ' (as the compiler resolves ' + ', '.join(f'#include {o}' for _, o in computed) + ')'
                targets += [(where, target, how) for target in sorted(included)]
        for where, target, how in targets:
            check(rel, layer, where, target, how, via)
            if target not in owner and (target, layer) not in seen:
                seen.add((target, layer))
                work.append((target, layer, rel))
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


def demangler(nm, cxxfilt):
    """c++filt: the one given, else the one beside nm (a prefixed nm has a
    prefixed c++filt), else the PATH's; None when there is none."""
    if cxxfilt:
        return cxxfilt
    found = shutil.which(nm)
    if found:
        folder, base = os.path.split(found)
        if base.endswith('nm'):
            beside = os.path.join(folder, base[:-2] + 'c++filt')
            if os.access(beside, os.X_OK):
                return beside
    return shutil.which('c++filt')


def demangle(cxxfilt, names):
    """name -> its demangled form (itself where c++filt cannot help)."""
    names = sorted(names)
    if not names or not cxxfilt:
        return {name: name for name in names}
    out = subprocess.run([cxxfilt], input='\n'.join(names) + '\n', capture_output=True, text=True).stdout.splitlines()
    if len(out) != len(names):
        return {name: name for name in names}
    return dict(zip(names, out))


def check_symbols(nm, libraries, cxxfilt=None):
    found = []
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
                found.append((name, symbol, owners))
    # Compared by their mangled names (exact), printed demangled.
    readable = demangle(demangler(nm, cxxfilt), {symbol for _, symbol, _ in found})
    return [f'{name} uses {readable[symbol]} of {", ".join(owners)} without linking it' for name, symbol, owners in found]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--table', required=True)
    parser.add_argument('--src', default=os.path.join(os.path.dirname(__file__), '..', 'src'))
    parser.add_argument('--libraries')
    parser.add_argument('--nm', default='nm')
    parser.add_argument('--cxxfilt')
    parser.add_argument('--cxx', default=os.environ.get('CXX') or 'c++')
    args = parser.parse_args()
    layers = read_table(args.table)
    if not layers:
        print(f'{args.table}: no layers', file=sys.stderr)
        return 1
    breaches = check_includes(args.src, layers, args.cxx)
    unbuilt = []
    if args.libraries:
        libraries = read_libraries(args.libraries)
        # A build of some targets only (cmake --build ... --target core_tests)
        # leaves libraries unbuilt: name them rather than fail inside nm.
        unbuilt = sorted(name for name, lib in libraries.items() if not os.path.isfile(lib['archive']))
        if not unbuilt:
            breaches += check_symbols(args.nm, libraries, args.cxxfilt)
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
