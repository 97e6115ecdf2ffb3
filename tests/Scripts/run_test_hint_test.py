#!/usr/bin/env python3
"""scripts/run-test.sh names the commands that make a missing program.

  run_test_hint_test.py RUN_TEST_SH [CMAKE [GENERATOR]]

For a build folder that was never configured, the hint must start with a
configure of that very folder (with ThreadSanitizer for a *_tsan_tests
program, with the address sanitizer else), then build the program there: a
build of an unconfigured folder fails. For a folder with a build cache but
no tests folder, the build line alone. run-test.sh itself must leave the
folder as it was. Last, a folder that CMake configured, as the project's
is (the test programs in its tests/), with some programs built but not the
one asked for: the hint is the build line, and that line run as given
builds the program, which run-test.sh then runs.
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


# A project laid out as Ondalis's: the test programs are targets of its
# tests/ folder, built into <build>/tests. A program here is a shell script
# that the target copies into place, so that configuring needs no compiler.
PROJECT = {
    'CMakeLists.txt': 'cmake_minimum_required(VERSION 3.25)\nproject(RunTestHint NONE)\nadd_subdirectory(tests)\n',
    'tests/CMakeLists.txt': ''.join(
        f'add_custom_target({name} COMMAND ${{CMAKE_COMMAND}} -E copy ${{CMAKE_CURRENT_SOURCE_DIR}}/program.sh '
        f'${{CMAKE_CURRENT_BINARY_DIR}}/{name})\n' for name in ('core_tests', 'ui_tests')),
    'tests/program.sh': '#!/bin/sh\necho "ran $(basename "$0") in $(pwd)"\n',
}


def check_configured(script, cmake, generator, scratch):
    """What goes wrong with a folder that CMake configured, with ui_tests
    built and core_tests not."""
    source, folder = os.path.join(scratch, 'project'), os.path.join(scratch, 'configured by cmake')
    for path, text in PROJECT.items():
        os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
        with open(os.path.join(source, path), 'w', encoding='utf-8') as f:
            f.write(text)
    os.chmod(os.path.join(source, 'tests/program.sh'), 0o755)
    configure = [cmake, '-S', source, '-B', folder] + (['-G', generator] if generator else [])
    for command in (configure, [cmake, '--build', folder, '--target', 'ui_tests']):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            return [f'the configured folder could not be made ({" ".join(command)}):\n{done.stdout}{done.stderr}']
    status, commands, text = hint(script, folder, 'core_tests')
    build = ['cmake', '--build', folder, '--target', 'core_tests']
    if status != 2 or commands != [build]:
        return [f'configured by cmake: the hint is not the build line of core_tests:\n{text}']
    done = subprocess.run([cmake] + build[1:], capture_output=True, text=True)
    if done.returncode != 0:
        return [f'configured by cmake: the hint\'s build line fails:\n{done.stdout}{done.stderr}']
    env = dict(os.environ, ONDALIS_BUILD=folder)
    ran = subprocess.run(['bash', script, 'core_tests'], capture_output=True, text=True, env=env)
    if ran.returncode != 0 or 'ran core_tests in ' + os.path.join(folder, 'tests') not in ran.stdout:
        return [f'configured by cmake: core_tests, built by the hint\'s line, does not run:\n{ran.stdout}{ran.stderr}']
    return []


def main():
    script = sys.argv[1]
    cmake = sys.argv[2] if len(sys.argv) > 2 else 'cmake'
    generator = sys.argv[3] if len(sys.argv) > 3 else None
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
            failures.append(f'build cache only: the hint is not the build line alone:\n{text}')
        failures += check_configured(script, cmake, generator, scratch)
    for failure in failures:
        print('FAILED: ' + failure)
    print(f'{len(failures)} failure(s)')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
