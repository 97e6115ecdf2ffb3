#!/usr/bin/env python3
"""The layer check fails on includes that go up or sideways, in every form
that compiles, and names the symbols that a library takes from one it does
not link as C++ names.

  upward_include_test.py CHECKER TABLE SRC CXX AR NM

Copies SRC into a scratch folder, checks the copy as it is (it passes), then
makes each change of the cases below in the copy and checks again: the check
must fail and name the breaching file, the included file and both layers.
A library table naming an archive that is not built (a build of some targets
only) must fail with the library's name, not with an error of nm. Last, two
archives built here, the lower one calling a function that only the upper
one defines: the breach names the function as it is written in C++.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

FOUNDATION, GRAPHICS, ENGINE, EDITOR = 'OndalisFoundation', 'OndalisGraphics', 'OndalisAudioEngine', 'OndalisEditor'
OUTSIDE = 'outside src/'

# (what the case shows, changes: [(file, text added at its end, or the new
# file's text)], expected: (breaching file, included file, its layer, the
# included file's layer)). A new file is in no layer of the build's table
# yet: it is checked as the layer's that includes it.
# The layers are those of src/CMakeLists.txt: graphics and the audio engine
# stand side by side on the foundation, the editor above graphics.
CASES = [
    ('up', [('Core/CString.cpp', '#include "UI/CView.h"\n')],
     ('Core/CString.cpp', 'UI/CView.h', FOUNDATION, EDITOR)),
    ('sideways', [('Other/CColor.cpp', '#include "Audio/CAudioParam.h"\n')],
     ('Other/CColor.cpp', 'Audio/CAudioParam.h', GRAPHICS, ENGINE)),
    ('up by a file name alone: the engine folder, the plug-in core file',
     [('Audio/CAudioParam.cpp', '#include "Audio/CAudioWrapper.h"\n')],
     ('Audio/CAudioParam.cpp', 'Audio/CAudioWrapper.h', ENGINE, 'OndalisPluginCore')),
    ('a header', [('Core/CString.h', '#include "Product/ProductCreators.h"\n')],
     ('Core/CString.h', 'Product/ProductCreators.h', FOUNDATION, 'OndalisProduct')),
    ('angle brackets', [('Core/CString.cpp', '#include <UI/CView.h>\n')],
     ('Core/CString.cpp', 'UI/CView.h', FOUNDATION, EDITOR)),
    ('a spliced line', [('Other/CColor.cpp', '#include \\\n  "Audio/CAudioParam.h"\n')],
     ('Other/CColor.cpp', 'Audio/CAudioParam.h', GRAPHICS, ENGINE)),
    ('a macro', [('Other/CColor.cpp', '#define LAYER_TEST_HEADER "Audio/CAudioParam.h"\n#include LAYER_TEST_HEADER\n')],
     ('Other/CColor.cpp', 'Audio/CAudioParam.h', GRAPHICS, ENGINE)),
    ('a macro in angle brackets, in a header',
     [('Core/CString.h', '#define LAYER_TEST_PATH(name) <UI/name.h>\n#include LAYER_TEST_PATH(CView)\n')],
     ('Core/CString.h', 'UI/CView.h', FOUNDATION, EDITOR)),
    ('routed through a new .inl',
     [('Core/CStringDetail.inl', '#pragma once\n#include "UI/CView.h"\n'),
      ('Core/CString.cpp', '#include "Core/CStringDetail.inl"\n')],
     ('Core/CStringDetail.inl', 'UI/CView.h', FOUNDATION, EDITOR)),
    ('routed through a new .hpp',
     [('Other/ColorTables.hpp', '#pragma once\n#include "Audio/CAudioParam.h"\n'),
      ('Other/CColor.cpp', '#include "Other/ColorTables.hpp"\n')],
     ('Other/ColorTables.hpp', 'Audio/CAudioParam.h', GRAPHICS, ENGINE)),
    ('a macro naming a new .inl',
     [('Core/CStringDetail.inl', '#pragma once\n#include "UI/CView.h"\n'),
      ('Core/CString.cpp', '#define LAYER_TEST_DETAIL "Core/CStringDetail.inl"\n#include LAYER_TEST_DETAIL\n')],
     ('Core/CStringDetail.inl', 'UI/CView.h', FOUNDATION, EDITOR)),
    ('a file of no C++ extension, named from its own folder',
     [('Core/StringTables.def', '#include <UI/CView.h>\n'), ('Core/CString.cpp', '#include "StringTables.def"\n')],
     ('Core/StringTables.def', 'UI/CView.h', FOUNDATION, EDITOR)),
]
# Includes by path: {src} is the checked folder, {root} the one that holds
# it. A file outside src/ is of no layer, so no file of src/ may include
# it. Each is first shown to be real: the compiler opens that file.
PATH_CASES = [
    ('an absolute path into src/', [('Core/CString.cpp', '#include "{src}/UI/CView.h"\n')],
     ('Core/CString.cpp', 'UI/CView.h', FOUNDATION, EDITOR)),
    ('out of src/ through ../, into tests/',
     [('../tests/Core/LayerTestSupport.h', '#pragma once\n'),
      ('Core/CString.cpp', '#include "../../tests/Core/LayerTestSupport.h"\n')],
     ('Core/CString.cpp', '{root}/tests/Core/LayerTestSupport.h', FOUNDATION, OUTSIDE)),
    ('an absolute path out of src/, into tools/, in angle brackets',
     [('../tools/LayerTool.h', '#pragma once\n'), ('Other/CColor.cpp', '#include <{root}/tools/LayerTool.h>\n')],
     ('Other/CColor.cpp', '{root}/tools/LayerTool.h', GRAPHICS, OUTSIDE)),
    ('a macro naming a file out of src/',
     [('../tests/Core/LayerTestSupport.h', '#pragma once\n'),
      ('Audio/CAudioParam.cpp', '#define LAYER_TEST_SUPPORT "../../tests/Core/LayerTestSupport.h"\n'
                                '#include LAYER_TEST_SUPPORT\n')],
     ('Audio/CAudioParam.cpp', '{root}/tests/Core/LayerTestSupport.h', ENGINE, OUTSIDE)),
]


def run(checker, table, src, cxx, *extra):
    return subprocess.run([sys.executable, checker, '--table', table, '--src', src, '--cxx', cxx, *extra],
                          capture_output=True, text=True)


def opened(cxx, copy, path):
    """The files that the compiler opens reading path of the copy of src/
    (as the build does, with src/ to look in)."""
    result = subprocess.run([cxx, '-std=c++20', '-x', 'c++', '-I', copy, '-E', '-H', '-o', os.devnull,
                             os.path.join(copy, path)], capture_output=True, text=True)
    return {os.path.realpath(line.lstrip('. ')) for line in result.stderr.splitlines() if line.startswith('.')}


def check_case(checker, table, copy, cxx, changes, expected, by_path):
    """None when the check fails naming the breach, else what went wrong."""
    root = os.path.dirname(copy)
    fill = lambda text: text.replace('{src}', copy).replace('{root}', root)
    saved = {}
    for path, text in changes:
        target = os.path.normpath(os.path.join(copy, path))
        if target not in saved:
            saved[target] = open(target, encoding='utf-8').read() if os.path.exists(target) else None
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, 'a', encoding='utf-8') as f:
            f.write('\n' + fill(text))
    path, include, layer, other = expected
    include = fill(include)
    try:
        # A path is taken as the compiler takes it: the case is real only
        # if the compiler opens that file.
        if by_path:
            target = include if os.path.isabs(include) else os.path.join(copy, include)
            if os.path.realpath(target) not in opened(cxx, copy, path):
                return f'the compiler does not open {target} reading {path}', None
        result = run(checker, table, copy, cxx)
    finally:
        for target, original in saved.items():
            if original is None:
                os.remove(target)
            else:
                with open(target, 'w', encoding='utf-8') as f:
                    f.write(original)
    word = lambda text, line: re.search(rf'(?<!\w){re.escape(text)}(?!\w)', line)
    found = [line for line in result.stdout.splitlines() if line.startswith(path + ':')
             and include in line and word(layer, line) and word(other, line)]
    if result.returncode == 1 and found and 'Traceback' not in result.stderr:
        return None, found[0]
    return f'exit {result.returncode}:\n{result.stdout}{result.stderr}', None


def check_unbuilt_library(checker, table, src, cxx, scratch):
    """None when an unbuilt library is named as such, else what went wrong."""
    libraries = os.path.join(scratch, 'libraries.txt')
    with open(libraries, 'w', encoding='utf-8') as f:
        f.write(f'library OndalisFoundation {os.path.join(scratch, "libOndalisFoundation.a")}\n')
    result = run(checker, table, src, cxx, '--libraries', libraries)
    if result.returncode == 1 and 'not built: OndalisFoundation' in result.stderr and 'Traceback' not in result.stderr:
        return None
    return f'exit {result.returncode}:\n{result.stdout}{result.stderr}'


def check_symbol_names(checker, table, src, cxx, ar, nm, scratch):
    """None when a library using a function of one it does not link is
    reported with the function's C++ name, else what went wrong."""
    sources = {
        'lower': 'namespace editor_side { int paint(int x, const char* name); }\n'
                 'int drawFromBelow(int x) { return editor_side::paint(x, "knob"); }\n',
        'upper': 'namespace editor_side { int paint(int x, const char*) { return x * 2; } }\n',
    }
    archives = {}
    for name, text in sources.items():
        source, obj = os.path.join(scratch, name + '.cpp'), os.path.join(scratch, name + '.o')
        archives[name] = os.path.join(scratch, f'lib{name}.a')
        with open(source, 'w', encoding='utf-8') as f:
            f.write(text)
        subprocess.run([cxx, '-c', source, '-o', obj], check=True)
        subprocess.run([ar, 'qc', archives[name], obj], check=True)
    libraries = os.path.join(scratch, 'symbol-libraries.txt')
    with open(libraries, 'w', encoding='utf-8') as f:
        f.write(f'library Lower {archives["lower"]}\nlibrary Upper {archives["upper"]} Lower\n')
    result = run(checker, table, src, cxx, '--libraries', libraries, '--nm', nm)
    expected = 'Lower uses editor_side::paint(int, char const*) of Upper without linking it'
    if result.returncode == 1 and expected in result.stdout.splitlines():
        return None
    return f'expected "{expected}"; exit {result.returncode}:\n{result.stdout}{result.stderr}'


def main():
    checker, table, src, cxx, ar, nm = sys.argv[1:7]
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, 'src')
        shutil.copytree(src, copy)
        clean = run(checker, table, copy, cxx)
        if clean.returncode != 0:
            print('the unchanged copy fails the check:\n' + clean.stdout + clean.stderr)
            return 1
        for index, (what, changes, expected) in enumerate(CASES + PATH_CASES):
            by_path = index >= len(CASES)
            problem, line = check_case(checker, table, copy, cxx, changes, expected, by_path)
            if problem:
                failures += 1
                print(f'FAILED: {what}: {expected[0]} including {expected[1]} was not reported ({problem})')
            else:
                print(f'ok: {what}: {line}')
        checks = [('an unbuilt library is named', check_unbuilt_library(checker, table, copy, cxx, scratch)),
                  ('a symbol is named as in C++', check_symbol_names(checker, table, copy, cxx, ar, nm, scratch))]
        for what, problem in checks:
            if problem:
                failures += 1
                print(f'FAILED: {what}: {problem}')
            else:
                print(f'ok: {what}')
    print(f'{len(CASES) + len(PATH_CASES) + 2 - failures} passed, {failures} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
