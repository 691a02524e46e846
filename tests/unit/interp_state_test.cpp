// Each interpreter has its own state: switches, counters, caches and the
// records of the layers above the core are never shared, and an interpreter
// made by another starts from a copy of its maker's switches.
#include <gtest/gtest.h>

#include <string>

#include "interp/eval.h"
#include "interp/interp.h"
#include "interp/vars.h"
#include "session/session.h"
#include "support/poison.h"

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

// Freed variables and frames are kept for reuse in every build; with the
// address sanitizer a pooled record is poisoned, so touching one after its
// release is reported.
TEST(InterpState, FreedRecordsArePooledAndPoisoned) {
  Interp* interp = session_create_empty();
  Var* v = new_var(interp->global_frame, "pooled", "value");
  ASSERT_TRUE(unlink_var(interp->global_frame, v));
  Var* again = new_var(interp->global_frame, "again", "x");
  EXPECT_EQ(again, v) << "a freed variable is taken again from the pool";
  EXPECT_EQ(again->value.str(), "x");
  push_frame(interp, "p");
  CallFrame* f = interp->callframe;
  drop_frame(interp);
  push_frame(interp, "q");
  EXPECT_EQ(interp->callframe, f) << "a dropped frame is taken again from the pool";
  EXPECT_EQ(interp->callframe->proc_name, "q");
  drop_frame(interp);
#ifdef NUVEX_ADDRESS_SANITIZER
  Var* gone = new_var(interp->global_frame, "gone", "");
  ASSERT_TRUE(unlink_var(interp->global_frame, gone));
  EXPECT_DEATH({ [[maybe_unused]] volatile int k = gone->kind; }, "use-after-poison");
#endif
  interp_destroy(interp);
  delete interp;
}
