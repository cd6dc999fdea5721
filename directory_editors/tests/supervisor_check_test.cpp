// The supervisor check's error when the access-level call itself fails (no
// shell answers it), in the form of each program that makes the check; the
// refusal of a user without the rights is tested with each program.
#include "supervisor_check.h"

#include <gtest/gtest.h>

#include <string>

#include "pc.h"
#include "testing/test_machine.h"

namespace {

mhs::SupervisorCheck form;

int CheckMain(Pc& pc, int, char**) { return mhs::CheckSupervisor(pc, form) ? 0 : 255; }

TEST(SupervisorCheck, AFailedCallIsReportedInTheProgramsForm) {
  struct Case {
    const char* programs;
    mhs::SupervisorCheck form;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"MBXPREP, SHORTMAP", {}, "NetWare Error 255 (FFh) from GetBinderyAccessLevel.\n", ""},
      {"BOXTRIM", {.bell_last = true}, "NetWare Error 255 (FFh) from GetBinderyAccessLevel.\n", ""},
      {"NAMEBIND",
       {.error_stream = true, .bell_first = true},
       "",
       "\aNetWare Error 255 (FFh) from GetBinderyAccessLevel.\n"},
      {"ALIASED", {.call_code = false}, "Error from GetBinderyAccessLevel.\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programs);
    pctest::TestMachine m;  // no network: no shell answers
    form = c.form;
    pctest::RunResult r = m.Run(CheckMain, {"CHECK"});
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
