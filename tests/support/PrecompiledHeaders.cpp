// Empty on purpose: nerix_test_pch exists to build the test programs' precompiled header, which
// needs a target with a source of its own.
