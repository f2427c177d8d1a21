// The contract on the host: each case a GoogleTest test (Service.Case) over the
// simulated Win32, on a fresh machine in the code page the case speaks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/sim/sim.h"
#include "tests/contract/contract.h"

namespace {

class ContractTest : public testing::Test {
 public:
  ContractTest(const contract::Case& c, int number) : case_(c), number_(number) {}

  void TestBody() override {
    if (case_.simulationDiffers) GTEST_SKIP() << "the simulation differs from Windows here: " << case_.simulationDiffers;
    sim::Reset();
    sim::SetCodePage(case_.codePage ? case_.codePage : 1252);
    contract::Sandbox box = {};
    std::snprintf(box.folder, sizeof box.folder, "C:\\contract\\%02d", number_);
    std::snprintf(box.key, sizeof box.key, "Software\\BrindlexContract\\%02d", number_);
    box.instance = sim::Instance();
    box.wine = false;
    sim::MakeDirectory(box.folder);
    sim::SetCurrentDirectory(box.folder);
    contract::Outcome outcome = contract::RunCase(case_, box);
    sim::SetCurrentDirectory("C:\\");
    sim::RemoveTree("C:\\contract");
    for (const std::string& problem : sim::Problems()) ADD_FAILURE() << "simulation: " << problem;
    if (outcome.verdict == contract::Verdict::kSkip) GTEST_SKIP() << outcome.message;
    if (outcome.verdict == contract::Verdict::kFail) ADD_FAILURE() << outcome.message;
  }

 private:
  contract::Case case_;
  int number_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int number = 0;
  for (const contract::Case* c = contract::AllCases(); c->name; ++c, ++number) {
    contract::Case one = *c;
    int n = number;
    testing::RegisterTest(c->service, c->name, nullptr, nullptr, __FILE__, __LINE__,
                          [one, n]() -> testing::Test* { return new ContractTest(one, n); });
  }
  return RUN_ALL_TESTS();
}
