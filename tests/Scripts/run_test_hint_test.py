#!/usr/bin/env python3
"""scripts/run-test.sh names the commands that make a missing program.

  run_test_hint_test.py RUN_TEST_SH

For a build folder that was never configured, the hint must start with a
configure of that very folder (with ThreadSanitizer for a *_tsan_tests
program, with the address sanitizer else), then build the program there: a
build of an unconfigured folder fails. For a configured folder without the
programs, the build line alone. run-test.sh itself must leave the folder as
it was.
"""
import os
import shlex
import subprocess
import sys
import tempfile


def hint(script, folder, program):
    env = dict(os.environ, ONDALIS_BUILD=folder)
    result = subprocess.run(['bash', script, program], capture_output=True, text=True, env=env)
    commands = [shlex.split(line) for line in result.stderr.splitlines() if line.startswith('  cmake ')]
    return result.returncode, commands, result.stderr


def option(command, name):
    """The value after name in command, or None."""
    return command[command.index(name) + 1] if name in command[:-1] else None


def main():
    script = sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.abspath(script)))
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for program, sanitizer in [('param_tsan_tests', '-DONDALIS_TSAN=ON'), ('core_tests', '-DONDALIS_SANITIZE=ON')]:
            folder = os.path.join(scratch, 'never configured', program)
            status, commands, text = hint(script, folder, program)
            first = commands[0] if commands else []
            if (status != 2 or len(commands) != 2 or option(first, '-S') != root or option(first, '-B') != folder
                    or sanitizer not in first or '-DONDALIS_TESTS=ON' not in first):
                failures.append(f'{program}, unconfigured: the hint does not configure {folder} first:\n{text}')
            elif commands[1] != ['cmake', '--build', folder, '--target', program]:
                failures.append(f'{program}, unconfigured: no build of {program} after the configure:\n{text}')
            if os.path.exists(folder):
                failures.append(f'{program}: run-test.sh made {folder}')
        configured = os.path.join(scratch, 'configured')
        os.makedirs(configured)
        open(os.path.join(configured, 'CMakeCache.txt'), 'w').close()
        status, commands, text = hint(script, configured, 'core_tests')
        if status != 2 or commands != [['cmake', '--build', configured, '--target', 'core_tests']]:
            failures.append(f'configured: the hint is not the build line alone:\n{text}')
    for failure in failures:
        print('FAILED: ' + failure)
    print(f'{len(failures)} failure(s)')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
