#pragma once

// How every test program ends.
namespace zuvek::test {

// Ends the test program with `result` once the workers its tests left running (a version
// check, a picture download) have returned, so that none of them races the end.
[[noreturn]] void end_test_program(int result);

}  // namespace zuvek::test
