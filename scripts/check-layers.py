#!/usr/bin/env python3
"""Checks that the layers of src/ stay one-way.

  check-layers.py --table LAYERS [--src DIR] [--cxx CXX]
                  [--libraries LIBS --nm NM [--cxxfilt CXXFILT]]

LAYERS is the layer table that the build writes (build/layers/layer-table.txt,
from src/CMakeLists.txt): each layer with its direct links and its files.
- The declared links (the layer table's and, with LIBS, the libraries'
  links, those written by hand too) hold no cycle: a cycle is named with
  the link that closes it (a link up the table, which is bottom up, else
  one written by hand) and nothing else is checked: the layers of a cycle
  stand on each other, and what stands on which is no longer known.
- Every file of src/ with a C or C++ extension belongs to exactly one layer.
- Every #include of a file of src/ that names a file of src/ must name a file
  of the file's own layer or of a layer below it (one it links, directly or
  through others). Both forms count, "..." (the file's own folder first,
  then src/) and <...> (src/), also across line splices and comments, and
  so does an absolute path into src/. A file of src/ that no layer takes
  but that a file includes (a new .inl, .hpp, a table of any extension) is
  checked as the includer's: an include routed through it is seen. A file
  that an include finds outside src/ (by an absolute path, or out through
  ../: tests/, tools/, anywhere; through a macro, one in src/'s parent
  folder) is of no layer, which no layer stands on.
- An include that does not write its file out (#include NAME, a macro) is
  left to the compiler CXX (default: $CXX, else c++): its reading of the file
  (-H) says which files the file includes, and they are checked as above.
  Only files with such an include cost a compiler run; one whose macro the
  file alone does not define fails the check.
- With LIBS (build/layers/libraries.txt: each project library's archive and
  direct links, and the sources of each layer's target), each source of a
  layer's library (or module) must be a file that the layer table gives
  that layer (one added by target_sources is named, with the target); and
  no library may use a symbol that only a project library it does not link
  (directly or through others) defines.
  Symbols are printed demangled (c++filt beside NM, else on the PATH).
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
    for name in direct:
        reached, work = set(), list(direct[name])
        while work:
            link = work.pop()
            if link in direct and link not in reached:
                reached.add(link)
                work += direct[link]
        below[name] = reached
    return below


def cycles(direct, order, by_hand):
    """The cycles of the declared links, each as (its names, first to last
    and back to the first; the link that closes it). The link that closes a
    cycle is a link up if it has one (to a name that comes later in order,
    the layer table's, bottom up), else one of by_hand (written outside the
    layer lines) if it has one; each link taken is left out before the next
    is looked at, so that a cycle is named once."""
    rank = {name: index for index, name in enumerate(order)}
    links = [(name, link) for name in direct for link in direct[name] if link in direct]
    up = sorted((l for l in links if l[0] in rank and l[1] in rank and rank[l[1]] > rank[l[0]]),
                key=lambda l: (rank[l[0]], rank[l[1]]))
    # Links up first, the lowest layer's first, then those written by hand,
    # then the others as declared.
    ordered = up + [l for l in links if l in by_hand and l not in up]
    ordered += [l for l in links if l not in ordered]
    remaining = {name: list(direct[name]) for name in direct}
    found = []
    for name, link in ordered:
        if link not in remaining[name]:
            continue
        # A path back from link to name closes the cycle.
        path, work = {link: None}, [link]
        while work and name not in path:
            current = work.pop(0)
            for following in remaining.get(current, []):
                if following in remaining and following not in path:
                    path[following] = current
                    work.append(following)
        if name in path:
            names, current = [], name
            while current is not None:
                names.append(current)
                current = path[current]
            found.append(([name] + names[::-1], (name, link)))
            remaining[name] = [l for l in remaining[name] if l != link]
    return found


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


def inside(root, path):
    """path relative to the folder root, or None when it is not in it."""
    relative = path if root == '.' else os.path.relpath(path, root)
    return None if relative == '..' or relative.startswith('..' + os.sep) else relative


def resolve(src, rel, name, quoted):
    """What an include names, as the compiler finds it: (the file of src/,
    relative to it; None), (None; the file outside src/), or None when no
    such file is there (a header of the system or a library). A quoted name
    is looked for in the including file's folder first, then in src/; a
    name in angle brackets in src/ only; an absolute path is that file."""
    if os.path.isabs(name):
        candidates = [name]
    else:
        candidates = [os.path.join(os.path.dirname(rel), name)] if quoted else []
        candidates.append(name)
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if not os.path.isabs(candidate) and inside('.', candidate) is not None:
            # Within src/ by its name alone.
            if os.path.isfile(os.path.join(src, candidate)):
                return candidate, None
            continue
        path = os.path.normpath(os.path.join(os.path.abspath(src), candidate))
        if not os.path.isfile(path):
            continue
        relative = inside(os.path.abspath(src), path)
        if relative is None:
            relative = inside(os.path.realpath(src), os.path.realpath(path))
        return (relative, None) if relative is not None else (None, path)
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
    # A file outside src/ but in the project (tests/, tools/) is one that
    # a library must not include; the others are the system's.
    project = os.path.dirname(root)
    included = set()
    for line in result.stderr.splitlines():
        if line.startswith('. '):
            path = os.path.realpath(line[2:])
            relative = inside(root, path)
            if relative is not None:
                included.add((relative, None))
            elif inside(project, path) is not None:
                included.add((None, path))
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
        target, outside = target
        if outside is not None:
            if (rel, outside, layer) in reported:
                return
            reported.add((rel, outside, layer))
            note = f' ({rel} is in no layer; {via} of {layer} includes it)' if via else ''
            breaches.append(f'{where}: includes {outside}{how}, outside src/ and so of no layer, which {layer} '
                            f'does not stand on{note}')
        elif target in owner:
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
                order = sorted(included, key=lambda t: (t[0] or '', t[1] or ''))
                targets += [(where, target, how) for target in order]
        for where, target, how in targets:
            check(rel, layer, where, target, how, via)
            inner = target[0]
            if inner is not None and inner not in owner and (inner, layer) not in seen:
                seen.add((inner, layer))
                work.append((inner, layer, rel))
    return breaches


def read_libraries(path):
    """(name -> a project library's archive and direct links; name -> the
    folder and sources of a layer's target, as the build names them:
    absolute, or relative to that folder)."""
    libraries, targets = {}, {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            parts = line.split()
            if len(parts) >= 2 and parts[0] == 'library':
                libraries[parts[1]] = {'archive': parts[2], 'links': parts[3:]}
            elif len(parts) >= 3 and parts[0] in ('folder', 'source'):
                target = targets.setdefault(parts[1], {'folder': None, 'sources': []})
                value = line.split(' ', 2)[2]
                if parts[0] == 'folder':
                    target['folder'] = value
                else:
                    target['sources'].append(value)
    return libraries, targets


def check_sources(src, layers, targets):
    """Each source that a layer's target (its library, or the module) builds
    must be a file that the layer table gives that layer: one added to it by
    hand (target_sources) is in no layer, or in another, and its includes
    are not held to this layer's."""
    owner = {f: name for name, layer in layers.items() for f in layer['files']}
    roots = [os.path.abspath(src), os.path.realpath(src)]
    breaches = []
    for name in sorted(set(layers) & set(targets)):
        library = targets[name]
        # A unity build's units, which CMake writes to include the
        # library's own sources (listed beside them), are left aside.
        unity = re.compile(rf'(^|/)CMakeFiles/{re.escape(name)}\.dir/Unity/unity_[^/]*$')
        for source in library['sources']:
            path = os.path.normpath(os.path.join(library['folder'] or src, source))
            if unity.search(path.replace(os.sep, '/')):
                continue
            relative = inside(roots[0], path)
            if relative is None:
                relative = inside(roots[1], os.path.realpath(path))
            if relative is None:
                breaches.append(f'{path}: built into {name}, but outside src/, where the layer table places no file')
            elif owner.get(relative) != name:
                where = f'places it in {owner[relative]}' if relative in owner else 'places it in no layer'
                breaches.append(f'{relative}: built into {name}, but the layer table {where}')
    return breaches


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
    libraries, targets = read_libraries(args.libraries) if args.libraries else ({}, {})
    # The declared links, of the layer table and of the libraries (a link
    # written by hand, target_link_libraries): CMake takes a cycle among
    # static libraries, but then the layers of the cycle stand on each
    # other, and the checks below would name breaches that are none. Name
    # the cycle alone.
    declared = {name: list(layer['links']) for name, layer in layers.items()}
    for name, library in libraries.items():
        declared.setdefault(name, [])
        declared[name] += [link for link in library['links'] if link not in declared[name]]
    in_lines = {(name, link) for name, layer in layers.items() for link in layer['links']}
    by_hand = {(name, link) for name in declared for link in declared[name]} - in_lines
    found = cycles(declared, list(layers), by_hand)
    for names, (name, link) in found:
        how = 'in its layer line' if (name, link) in in_lines else 'by target_link_libraries'
        print(f'cycle in the declared links: {" -> ".join(names)}; it is closed by {name} linking {link} ({how})')
    if found:
        print(f'{len(found)} cycle(s) in the declared links: the layers of a cycle stand on each other, so nothing '
              'else is checked until the link that closes it is removed', file=sys.stderr)
        return 1
    breaches = check_includes(args.src, layers, args.cxx)
    breaches += check_sources(args.src, layers, targets)
    unbuilt = []
    if libraries:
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
