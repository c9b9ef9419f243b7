/*
 * Holds ParseSwitch to a table of command lines and the use each must pick.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "startup/Switch.h"

namespace {

struct SwitchCase {
  std::string_view commandLine;
  Use use;
};

// The quotes make an empty or blank command line visible in a failure message.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << '"' << c.commandLine << '"'; }

class Dispatch : public testing::TestWithParam<SwitchCase> {};

TEST_P(Dispatch, PicksTheUse) { EXPECT_EQ(ParseSwitch(GetParam().commandLine), GetParam().use); }

// Leading spaces are skipped, then a slash and one letter in either case decide; what follows is
// ignored, so "/Sxyz" gives Saver as "/S" does. An empty or blank line also means Saver. A slash
// alone, an unknown letter or a missing slash gives Nothing, and so does "\t/S", as a tab is not
// skipped like a space. With no name generator given, gtest numbers the cases.
INSTANTIATE_TEST_SUITE_P(Switches, Dispatch,
                         testing::Values(SwitchCase{"/C", Use::About},        //
                                         SwitchCase{"/c", Use::About},        //
                                         SwitchCase{"/c:123", Use::About},    //
                                         SwitchCase{"/C 123", Use::About},    //
                                         SwitchCase{"", Use::Saver},          //
                                         SwitchCase{"   ", Use::Saver},       //
                                         SwitchCase{"/S", Use::Saver},        //
                                         SwitchCase{"/s", Use::Saver},        //
                                         SwitchCase{"  /s  ", Use::Saver},    //
                                         SwitchCase{"/Sxyz", Use::Saver},     //
                                         SwitchCase{"/a 456", Use::Setup},    //
                                         SwitchCase{"/A", Use::Setup},        //
                                         SwitchCase{"/p 1234", Use::EndNow},  //
                                         SwitchCase{"/P", Use::EndNow},       //
                                         SwitchCase{"/", Use::Nothing},       //
                                         SwitchCase{"S", Use::Nothing},       //
                                         SwitchCase{"-s", Use::Nothing},      //
                                         SwitchCase{"/X", Use::Nothing},      //
                                         SwitchCase{"\t/S", Use::Nothing},    //
                                         SwitchCase{"-style x", Use::Nothing}));

}  // namespace
