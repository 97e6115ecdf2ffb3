#!/usr/bin/env python3
"""Every test of a program that CTest runs in parts runs in exactly one part.

  test_parts_test.py --program PROGRAM FILTER... [--program PROGRAM FILTER...]

Each FILTER is the --gtest_filter=... argument of one of the program's CTest
entries (tests/CMakeLists.txt, ondalis_test_program's PARTS). A test that no
entry runs would never run, one that two entries run would run twice; a
part whose filter names no test names a suite that is gone or renamed.
"""
import collections
import fnmatch
import subprocess
import sys


def listed(program, *arguments):
    """The full names (Suite.Case) that program lists with arguments."""
    result = subprocess.run([program, '--gtest_list_tests', *arguments], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f'{program} --gtest_list_tests {" ".join(arguments)} failed:\n{result.stdout}{result.stderr}')
    names = []
    suite = ''
    for line in result.stdout.splitlines():
        # Type and value parameters follow as comments ("  # GetParam() = ...").
        text = line.split('#', 1)[0].strip()
        if not text:
            continue
        if line.startswith(' '):
            names.append(suite + text)
        else:
            suite = text
    return names


def check(program, filters):
    problems = []
    every = listed(program)
    runs = collections.Counter()
    for flag in filters:
        runs.update(listed(program, flag))
        # The patterns of a part (the rest's filter excludes them all).
        patterns = flag.split('=', 1)[1]
        if not patterns.startswith('-'):
            for pattern in patterns.split(':'):
                if not any(fnmatch.fnmatchcase(name, pattern) for name in every):
                    problems.append(f'the pattern {pattern} names no test')
    for name in every:
        if runs[name] != 1:
            problems.append(f'{name} runs in {runs[name]} entries')
    print(f'{program}: {len(every)} tests in {len(filters)} entries')
    return [f'{program}: {problem}' for problem in problems]


def main(arguments):
    programs = []
    for argument in arguments:
        if argument == '--program':
            programs.append([])
        elif programs:
            programs[-1].append(argument)
        else:
            sys.exit(__doc__)
    if not programs or any(len(p) < 2 for p in programs):
        sys.exit(__doc__)
    problems = []
    for program, *filters in programs:
        problems += check(program, filters)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
