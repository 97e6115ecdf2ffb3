#!/bin/bash
# usage: c2b-run.sh program [gtest args]
prog=$1; shift
cd /work/src/build/test/tests
export ONDALIS_TEST_DATA=/work/src/tests/data XDG_CONFIG_HOME=/work/src/build/test/tests/home/$prog/config XDG_CONFIG_DIRS=/work/src/build/test/tests/home/$prog/system
rm -rf /work/src/build/test/tests/home/$prog
./$prog "$@"
