#pragma once

// The start-up steps every test program needs (pools, the empty string, ...).
// Idempotent: the first call does the work.
void testStartup();
