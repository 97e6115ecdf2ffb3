#!/usr/bin/env python3
"""The layer check fails on includes that go up or sideways.

  upward_include_test.py CHECKER TABLE SRC

Copies SRC into a scratch folder, checks the copy as it is (it passes), then
adds each include of the cases below to a copy of its file and checks again:
the check must fail and name the file, the included file and both layers.
Last, a library table naming an archive that is not built (a build of some
targets only) must fail with the library's name, not with an error of nm.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# (file, added include, the including layer, the included file's layer)
CASES = [
    # Up: the foundation reaching into the editor.
    ('Core/CString.cpp', 'UI/CView.h', 'OndalisFoundation', 'OndalisEditor'),
    # Sideways: graphics and the audio engine stand side by side on the foundation.
    ('Other/CColor.cpp', 'Audio/CAudioParam.h', 'OndalisGraphics', 'OndalisAudioEngine'),
    # Up by a file's name alone: the engine's folder, the plug-in core's file.
    ('Audio/CAudioParam.cpp', 'Audio/CAudioWrapper.h', 'OndalisAudioEngine', 'OndalisPluginCore'),
    # A header counts as its layer's too.
    ('Core/CString.h', 'Product/ProductCreators.h', 'OndalisFoundation', 'OndalisProduct'),
]


def run(checker, table, src, *extra):
    return subprocess.run([sys.executable, checker, '--table', table, '--src', src, *extra],
                          capture_output=True, text=True)


def check_unbuilt_library(checker, table, src, scratch):
    """None when an unbuilt library is named as such, else what went wrong."""
    libraries = os.path.join(scratch, 'libraries.txt')
    with open(libraries, 'w', encoding='utf-8') as f:
        f.write(f'library OndalisFoundation {os.path.join(scratch, "libOndalisFoundation.a")}\n')
    result = run(checker, table, src, '--libraries', libraries)
    if result.returncode == 1 and 'not built: OndalisFoundation' in result.stderr and 'Traceback' not in result.stderr:
        return None
    return f'exit {result.returncode}:\n{result.stdout}{result.stderr}'


def main():
    checker, table, src = sys.argv[1:4]
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, 'src')
        shutil.copytree(src, copy)
        clean = run(checker, table, copy)
        if clean.returncode != 0:
            print('the unchanged copy fails the check:\n' + clean.stdout + clean.stderr)
            return 1
        for path, include, layer, other in CASES:
            target = os.path.join(copy, path)
            with open(target, encoding='utf-8') as f:
                original = f.read()
            with open(target, 'a', encoding='utf-8') as f:
                f.write(f'\n#include "{include}"\n')
            result = run(checker, table, copy)
            with open(target, 'w', encoding='utf-8') as f:
                f.write(original)
            expected = f'{path}:'
            found = [line for line in result.stdout.splitlines() if line.startswith(expected)]
            if result.returncode != 1 or not any(include in line and layer in line and other in line for line in found):
                failures += 1
                print(f'FAILED: {path} including {include} was not reported '
                      f'(exit {result.returncode}):\n{result.stdout}{result.stderr}')
            else:
                print(f'ok: {found[0]}')
        problem = check_unbuilt_library(checker, table, copy, scratch)
        if problem:
            failures += 1
            print(f'FAILED: an unbuilt library was not named: {problem}')
        else:
            print('ok: an unbuilt library is named')
    print(f'{len(CASES) + 1 - failures} passed, {failures} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
