// Each interpreter has its own state: switches, counters, caches and the
// records of the layers above the core are never shared, and an interpreter
// made by another starts from a copy of its maker's switches.
#include <gtest/gtest.h>

#include <string>

#include "interp/interp.h"
#include "session/session.h"

namespace {

struct Pair {
  Interp* a = session_create_empty();
  Interp* b = session_create_empty();
  ~Pair() {
    for (Interp* i : {a, b}) {
      interp_destroy(i);
      delete i;
    }
  }
};

std::string run(Interp* interp, const char* script) {
  EXPECT_EQ(eval(interp, script), RC_OK) << script;
  return interp->result;
}

TEST(InterpState, SwitchesAndLayerRecordsAreNotShared) {
  Pair p;
  run(p.a, "autoexec off");
  run(p.a, "option escape off");
  EXPECT_FALSE(p.a->sw.autoexec);
  EXPECT_FALSE(p.a->sw.escape);
  EXPECT_TRUE(p.b->sw.autoexec);
  EXPECT_TRUE(p.b->sw.escape);
  // The same texts through both: each keeps its own parse cache, split
  // cache and expression plans.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(run(p.a, "set l {x y z}; lindex $l 1"), "y");
    EXPECT_EQ(run(p.b, "set l {p q}; lindex $l 1"), "q");
  }
  EXPECT_NE(p.a->layers[LS_LISTS], nullptr);
  EXPECT_NE(p.a->layers[LS_LISTS], p.b->layers[LS_LISTS]);
  EXPECT_NE(p.a->eval_state, p.b->eval_state);
}

TEST(InterpState, CommandTablesAndEpochsAreNotShared) {
  Pair p;
  uint64_t epoch_b = p.b->cmd_epoch;
  run(p.a, "proc only_here {} {return 7}");
  EXPECT_EQ(run(p.a, "only_here"), "7");
  EXPECT_EQ(get_command(p.b, "only_here"), nullptr);
  EXPECT_EQ(p.b->cmd_epoch, epoch_b);
}

TEST(InterpState, AChildStartsFromItsMakersSwitches) {
  Pair p;
  run(p.a, "option escape off");
  Interp* child = interp_new_child(p.a);
  EXPECT_FALSE(child->sw.escape);
  EXPECT_NE(get_command(child, "set"), nullptr);
  run(child, "option escape on");
  EXPECT_FALSE(p.a->sw.escape);
  interp_destroy(child);
  delete child;
}

}  // namespace
