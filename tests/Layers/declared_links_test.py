#!/usr/bin/env python3
"""The layer check reads what CMake makes of src/CMakeLists.txt: a cycle in
the declared links is named, with the link that closes it, and stops the
check; a source that a layer's library builds but the layer table does not
give that layer (added by target_sources) is named with the library.

  declared_links_test.py CHECKER PROJECT CMAKE GENERATOR CC CXX

Copies what configuring PROJECT reads into a scratch folder and configures
the copy without the tests, as the project's own build does; the unchanged
copy names no breach (its libraries are not built, which the check says).
Then each case below changes src/CMakeLists.txt (or another listing, and
adds a file), the copy is configured again, and the check must exit 1
printing exactly the expected lines. CMake takes every one of these
changes.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What configuring the project without the tests reads.
PROJECT_PARTS = ['CMakeLists.txt', 'cmake', 'src', 'tools', 'resources']

# (what the case shows, the changes {listing: (pattern, its replacement) or
# text added at its end}, new files {path: text}, the expected lines of the
# check (patterns; {root} is the copy), whether the check must stop at the
# cycle).
LAYERS = 'src/CMakeLists.txt'
CASES = [
    ('a link written by hand from a layer to one above it',
     {LAYERS: 'target_link_libraries(OndalisFoundation PUBLIC OndalisEditor)\n'}, {},
     [r'cycle in the declared links: OndalisFoundation -> OndalisEditor( -> \w+)* -> OndalisFoundation; '
      r'it is closed by OndalisFoundation linking OndalisEditor \(by target_link_libraries\)'], True),
    ('a layer line linking a layer above it',
     {LAYERS: (r'(ondalis_layer\(OndalisAudioEngine\b.*?\bLINKS\b)', r'\1 OndalisPluginCore')}, {},
     [r'cycle in the declared links: OndalisAudioEngine -> OndalisPluginCore( -> \w+)* -> OndalisAudioEngine; '
      r'it is closed by OndalisAudioEngine linking OndalisPluginCore \(in its layer line\)'], True),
    ('sources added by hand: to a library, a new one outside src/ and one of a layer above; to the module, '
     'one of a layer below',
     {LAYERS: 'target_sources(OndalisFoundation PRIVATE\n'
              '  ${PROJECT_SOURCE_DIR}/tools/CLayerExtra.cpp Other/CColor.cpp)\n',
      'cmake/OndalisModule.cmake': 'target_sources(OndalisPlugin PRIVATE\n'
                                   '  ${PROJECT_SOURCE_DIR}/src/Core/CString.cpp)\n'},
     {'tools/CLayerExtra.cpp': '#include "UI/CView.h"\nint layerExtraWidth() { return 3; }\n'},
     [r'{root}/tools/CLayerExtra\.cpp: built into OndalisFoundation, but outside src/.*',
      r'Other/CColor\.cpp: built into OndalisFoundation, but the layer table places it in OndalisGraphics',
      r'Core/CString\.cpp: built into OndalisPlugin, but the layer table places it in OndalisFoundation'], False),
]


def configure(cmake, generator, cc, cxx, root):
    result = subprocess.run([cmake, '-S', root, '-B', os.path.join(root, 'build'), '-G', generator,
                             f'-DCMAKE_C_COMPILER={cc}', f'-DCMAKE_CXX_COMPILER={cxx}', '-DONDALIS_TESTS=OFF'],
                            capture_output=True, text=True)
    return None if result.returncode == 0 else f'configuring failed:\n{result.stdout}{result.stderr}'


def check(checker, cxx, root):
    layers = os.path.join(root, 'build', 'layers')
    return subprocess.run([sys.executable, checker, '--table', os.path.join(layers, 'layer-table.txt'),
                           '--src', os.path.join(root, 'src'), '--cxx', cxx,
                           '--libraries', os.path.join(layers, 'libraries.txt')], capture_output=True, text=True)


def run_case(checker, cmake, generator, cc, cxx, root, changes, files, expected, stops):
    """None when the check prints what is expected, else what went wrong."""
    originals = {}
    try:
        for listing, change in changes.items():
            with open(os.path.join(root, listing), encoding='utf-8') as f:
                originals[listing] = original = f.read()
            if isinstance(change, tuple):
                changed, count = re.subn(change[0], change[1], original, count=1, flags=re.S)
                if count != 1:
                    return f'{listing} has no place for the change {change[0]}'
            else:
                changed = original + '\n' + change
            with open(os.path.join(root, listing), 'w', encoding='utf-8') as f:
                f.write(changed)
        for path, text in files.items():
            with open(os.path.join(root, path), 'w', encoding='utf-8') as f:
                f.write(text)
        problem = configure(cmake, generator, cc, cxx, root)
        if problem:
            return problem
        result = check(checker, cxx, root)
    finally:
        for listing, original in originals.items():
            with open(os.path.join(root, listing), 'w', encoding='utf-8') as f:
                f.write(original)
        for path in files:
            if os.path.exists(os.path.join(root, path)):
                os.remove(os.path.join(root, path))
    lines = result.stdout.splitlines()
    patterns = [re.compile(p.replace('{root}', re.escape(root))) for p in expected]
    unmatched = [p.pattern for p in patterns if not any(p.fullmatch(line) for line in lines)]
    extra = [line for line in lines if not any(p.fullmatch(line) for p in patterns)]
    # Stopped at the cycle: not even the libraries' archives are looked for.
    went_on = stops and 'not built' in result.stderr
    if result.returncode != 1 or unmatched or extra or went_on or 'Traceback' in result.stderr:
        return (f'exit {result.returncode}; not printed: {unmatched}; printed besides: {extra[:5]}'
                f'{" (and went on past the cycle)" if went_on else ""}\n{result.stdout[:2000]}{result.stderr}')
    return None


def main():
    checker, project, cmake, generator, cc, cxx = sys.argv[1:7]
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, 'project')
        os.makedirs(root)
        for part in PROJECT_PARTS:
            source = os.path.join(project, part)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(root, part))
            else:
                shutil.copy2(source, root)
        problem = configure(cmake, generator, cc, cxx, root)
        if problem:
            print(f'the unchanged copy: {problem}')
            return 1
        clean = check(checker, cxx, root)
        if clean.stdout.strip() or 'not built' not in clean.stderr:
            print('the unchanged copy: expected no breach, only its libraries not built:\n'
                  + clean.stdout + clean.stderr)
            return 1
        for what, changes, files, expected, stops in CASES:
            problem = run_case(checker, cmake, generator, cc, cxx, root, changes, files, expected, stops)
            if problem:
                failures += 1
                print(f'FAILED: {what}: {problem}')
            else:
                print(f'ok: {what}')
    print(f'{len(CASES) - failures} passed, {failures} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
