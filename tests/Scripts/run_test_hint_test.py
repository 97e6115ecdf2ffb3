#!/usr/bin/env python3
"""scripts/run-test.sh names the commands that make a missing program, and
runs a program as CTest does.

  run_test_hint_test.py RUN_TEST_SH [CMAKE [GENERATOR]]

Every command a hint prints must do its part when run as printed. For a
build folder that was never configured, the hint must start with a
configure of that very folder (with ThreadSanitizer for a *_tsan_tests
program, with the address sanitizer else; with clang, naming the compilers
CC and CXX named), then build the program there: a build of an
unconfigured folder fails. For a folder with a build cache but no tests
folder, the build line alone. run-test.sh itself must leave the folder as it
was.

The rest runs in folders that CMake configured from a small project laid out
as the project is (its options, the test programs in tests/, CTest entries
with their environment), each hint's commands run as printed:
- a program not built: its build line, after which run-test.sh runs it, as
  a whole, with the environment and working folder of its CTest entries
  (of any of them, without what picks an entry's share of the cases);
- a misspelt name: no command, the names of the folder's test programs,
  built or not;
- a folder without the tests (ONDALIS_TESTS=OFF): a configure that adds
  them, then the build line;
- a ThreadSanitizer program asked of another folder, or another program
  asked of a ThreadSanitizer folder: the build line in the folder next to it
  that builds the program (first its configure line when it was never
  configured), then the run there.
"""
import os
import shlex
import subprocess
import sys
import tempfile


def hint(script, folder, program, extra_env=None):
    env = dict(os.environ, ONDALIS_BUILD=folder, **(extra_env or {}))
    result = subprocess.run(['bash', script, program], capture_output=True, text=True, env=env)
    commands = [shlex.split(line) for line in result.stderr.splitlines()
                if line.startswith('  cmake ') or line.startswith('  env ')]
    return result.returncode, commands, result.stderr


def option(command, name):
    """The value after name in command, or None."""
    return command[command.index(name) + 1] if name in command[:-1] else None


def run_as_printed(command, cmake):
    """Runs a hint's command; its cmake is the one given to the test."""
    if command[0] == 'cmake':
        command = [cmake] + command[1:]
    return subprocess.run(command, capture_output=True, text=True)


# A project laid out as Ondalis's: the options ONDALIS_TESTS and ONDALIS_TSAN,
# the test programs targets of its tests/ folder, built into <build>/tests,
# core_tests and ui_tests, or ui_tsan_tests alone with ONDALIS_TSAN. A
# program here is a shell script that the target copies into place, so that
# configuring needs no compiler; it reports its arguments and environment.
# Each program has two CTest entries, each a share of its cases, as a
# large program's may.
PROJECT = {
    'CMakeLists.txt': '''cmake_minimum_required(VERSION 3.25)
project(RunTestHint NONE)
option(ONDALIS_TESTS "" ON)
option(ONDALIS_TSAN "" OFF)
if(ONDALIS_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
''',
    'tests/CMakeLists.txt': '''set(programs core_tests ui_tests)
if(ONDALIS_TSAN)
  set(programs ui_tsan_tests)
endif()
foreach(name IN LISTS programs)
  add_custom_target(${name} COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/program.sh
    ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(home ${CMAKE_CURRENT_BINARY_DIR}/home/${name})
  foreach(share 0 1)
    add_test(NAME ${name}_${share} COMMAND ${CMAKE_CURRENT_BINARY_DIR}/${name} --gtest_filter=Share${share}.*
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_${share} PROPERTIES ENVIRONMENT
      "ONDALIS_STRESS_ROUNDS=30;GTEST_SHARD_INDEX=${share};GTEST_TOTAL_SHARDS=2;XDG_CONFIG_HOME=${home}/config;XDG_CONFIG_DIRS=${home}/system")
  endforeach()
endforeach()
''',
    'tests/program.sh': '''#!/bin/sh
echo "ran $(basename "$0") in $(pwd)"
echo "arguments: $*"
echo "rounds: ${ONDALIS_STRESS_ROUNDS-unset}; shard: ${GTEST_SHARD_INDEX-unset}; config: ${XDG_CONFIG_HOME-unset}"
''',
}


def make_project(scratch):
    source = os.path.join(scratch, 'project')
    for path, text in PROJECT.items():
        os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
        with open(os.path.join(source, path), 'w', encoding='utf-8') as f:
            f.write(text)
    os.chmod(os.path.join(source, 'tests/program.sh'), 0o755)
    return source


def configure(cmake, generator, source, folder, *options):
    command = [cmake, '-S', source, '-B', folder] + (['-G', generator] if generator else []) + list(options)
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f'{" ".join(command)} failed:\n{done.stdout}{done.stderr}')


def ran_whole(script, folder, program, extra_env=None):
    """What is wrong with run-test.sh's run of a built program of a
    configured folder, or None."""
    tests = os.path.join(folder, 'tests')
    env = dict(os.environ, ONDALIS_BUILD=folder, **(extra_env or {}))
    ran = subprocess.run(['bash', script, program, '--gtest_brief=1'], capture_output=True, text=True, env=env)
    expected = [f'ran {program} in {tests}', 'arguments: --gtest_brief=1',
                f'rounds: 30; shard: unset; config: {tests}/home/{program}/config']
    if ran.returncode != 0 or ran.stdout.splitlines() != expected:
        return f'expected:\n{chr(10).join(expected)}\ngot:\n{ran.stdout}{ran.stderr}'
    return None


def check_configured(script, cmake, generator, scratch, source):
    """A configured folder with ui_tests built and core_tests not."""
    folder = os.path.join(scratch, 'configured by cmake', 'test')
    configure(cmake, generator, source, folder)
    run_as_printed(['cmake', '--build', folder, '--target', 'ui_tests'], cmake)
    failures = []
    status, commands, text = hint(script, folder, 'core_test')
    if status != 2 or commands or 'core_tests' not in text or 'ui_tests' not in text:
        failures.append(f'configured by cmake, misspelt core_test: not the names of the test programs alone:\n{text}')
    status, commands, text = hint(script, folder, 'core_tests')
    build = ['cmake', '--build', folder, '--target', 'core_tests']
    if status != 2 or commands != [build]:
        return failures + [f'configured by cmake: the hint is not the build line of core_tests:\n{text}']
    done = run_as_printed(build, cmake)
    if done.returncode != 0:
        return failures + [f'configured by cmake: the hint\'s build line fails:\n{done.stdout}{done.stderr}']
    wrong = ran_whole(script, folder, 'core_tests')
    if wrong:
        failures.append(f'configured by cmake: core_tests, built by the hint\'s line, does not run as CTest runs it:\n{wrong}')
    return failures


def check_tests_off(script, cmake, generator, scratch, source):
    """A folder configured without the tests, as scripts/build.sh makes
    build/release."""
    folder = os.path.join(scratch, 'tests off', 'release')
    configure(cmake, generator, source, folder, '-DONDALIS_TESTS=OFF')
    status, commands, text = hint(script, folder, 'core_tests')
    if (status != 2 or len(commands) != 2 or commands[0][:2] != ['cmake', '-S'] or option(commands[0], '-S') != source
            or option(commands[0], '-B') != folder or '-DONDALIS_TESTS=ON' not in commands[0]
            or commands[1] != ['cmake', '--build', folder, '--target', 'core_tests']):
        return [f'tests off: the hint is not a configure with the tests, then the build line:\n{text}']
    for command in commands:
        done = run_as_printed(command, cmake)
        if done.returncode != 0:
            return [f'tests off: {shlex.join(command)} fails as printed:\n{done.stdout}{done.stderr}']
    wrong = ran_whole(script, folder, 'core_tests')
    return [f'tests off: core_tests, made by the hint, does not run:\n{wrong}'] if wrong else []


def check_other_kind(script, cmake, generator, scratch, source):
    """A ThreadSanitizer program asked of the address sanitizer's folder, and
    the other way round: the hint builds it in the folder next to it, and
    runs it there. That folder never configured: its configure line first."""
    failures = []
    build = os.path.join(scratch, 'both kinds')
    asan, tsan = os.path.join(build, 'test'), os.path.join(build, 'tsan')
    configure(cmake, generator, source, asan)
    configure(cmake, generator, source, tsan, '-DONDALIS_TSAN=ON')
    for asked, program, folder in [(asan, 'ui_tsan_tests', tsan), (tsan, 'core_tests', asan)]:
        status, commands, text = hint(script, asked, program)
        run = ['env', f'ONDALIS_BUILD={folder}', script, program]
        if status != 2 or commands != [['cmake', '--build', folder, '--target', program], run]:
            failures.append(f'{program} asked of {asked}: the hint is not the build and the run in {folder}:\n{text}')
            continue
        done = run_as_printed(commands[0], cmake)
        ran = run_as_printed(commands[1], cmake)
        if done.returncode != 0 or ran.returncode != 0 or f'ran {program} in {folder}/tests' not in ran.stdout:
            failures.append(f'{program} asked of {asked}: the hint\'s commands fail as printed:\n'
                            f'{done.stdout}{done.stderr}{ran.stdout}{ran.stderr}')
    status, commands, text = hint(script, asan, 'ui_tsan_test')
    if status != 2 or commands or 'ui_tsan_tests' not in text:
        failures.append(f'misspelt ui_tsan_test asked of {asan}: not the names of the test programs alone:\n{text}')

    root = os.path.dirname(os.path.dirname(os.path.abspath(script)))
    lone = os.path.join(scratch, 'one kind', 'test')
    sibling = os.path.join(scratch, 'one kind', 'tsan')
    configure(cmake, generator, source, lone)
    status, commands, text = hint(script, lone, 'ui_tsan_tests')
    first = commands[0] if commands else []
    if (status != 2 or len(commands) != 3 or option(first, '-S') != root or option(first, '-B') != sibling
            or '-DONDALIS_TSAN=ON' not in first or commands[1] != ['cmake', '--build', sibling, '--target', 'ui_tsan_tests']
            or commands[2] != ['env', f'ONDALIS_BUILD={sibling}', script, 'ui_tsan_tests']):
        failures.append(f'ui_tsan_tests asked of {lone}: the hint does not configure {sibling} first:\n{text}')
    if os.path.exists(sibling):
        failures.append(f'run-test.sh made {sibling}')
    return failures


def check_clang_configure(script, scratch):
    """With CXX naming clang, the configure line of a folder never configured
    names the compilers: run as printed, without CC and CXX, it still sets
    the folder up with clang. (A stand-in that answers as clang 99 does.)"""
    tools = os.path.join(scratch, 'clang tools')
    os.makedirs(tools)
    for name, version in [('clang++-99', 'clang version 99.0.1'), ('clang-99', 'clang version 99.0.1')]:
        with open(os.path.join(tools, name), 'w', encoding='utf-8') as f:
            f.write(f'#!/bin/sh\ncase "$1" in -dumpversion) echo 99.0.1 ;; *) echo "{version}" ;; esac\n')
        os.chmod(os.path.join(tools, name), 0o755)
    failures = []
    cxx = os.path.join(tools, 'clang++-99')
    for cc, expected_cc in [(os.path.join(tools, 'clang-99'), os.path.join(tools, 'clang-99')), (None, 'clang-99')]:
        folder = os.path.join(scratch, 'never configured', 'clang')
        extra = {'CXX': cxx, **({'CC': cc} if cc else {})}
        env_without = {k: v for k, v in os.environ.items() if k != 'CC'}
        result = subprocess.run(['bash', script, 'core_tests'], capture_output=True, text=True,
                                env=dict(env_without, ONDALIS_BUILD=folder, **extra))
        commands = [shlex.split(line) for line in result.stderr.splitlines() if line.startswith('  cmake ')]
        first = commands[0] if commands else []
        if (result.returncode != 2 or len(commands) != 2 or f'-DCMAKE_CXX_COMPILER={cxx}' not in first
                or f'-DCMAKE_C_COMPILER={expected_cc}' not in first):
            failures.append(f'clang (CC {cc}): the configure line does not name the compilers:\n{result.stderr}')
    return failures


def main():
    script = os.path.abspath(sys.argv[1])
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
        failures += check_clang_configure(script, scratch)
        configured = os.path.join(scratch, 'configured')
        os.makedirs(configured)
        open(os.path.join(configured, 'CMakeCache.txt'), 'w').close()
        status, commands, text = hint(script, configured, 'core_tests')
        if status != 2 or commands != [['cmake', '--build', configured, '--target', 'core_tests']]:
            failures.append(f'build cache only: the hint is not the build line alone:\n{text}')
        source = make_project(scratch)
        try:
            failures += check_configured(script, cmake, generator, scratch, source)
            failures += check_tests_off(script, cmake, generator, scratch, source)
            failures += check_other_kind(script, cmake, generator, scratch, source)
        except RuntimeError as error:
            failures.append(f'a configured folder could not be made: {error}')
    for failure in failures:
        print('FAILED: ' + failure)
    print(f'{len(failures)} failure(s)')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
