// Results that keep zero bytes: a script cannot see them, because every
// command word ends at its first zero byte, so the result is read here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "interp/eval.h"
#include "interp/interp.h"
#include "session/session.h"

namespace {

class BinaryResults : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nvx-unit-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/z.bin";
    std::ofstream(path_, std::ios::binary).write(kBytes.data(), static_cast<std::streamsize>(kBytes.size()));
    interp_ = session_create_empty();
  }
  void TearDown() override {
    interp_destroy(interp_);
    delete interp_;
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string run(const std::string& script) {
    EXPECT_EQ(eval(interp_, script), RC_OK) << script;
    return interp_->result.str();
  }

  const std::string kBytes = std::string("ab\0cd\0\xff", 7);
  std::string dir_, path_;
  Interp* interp_ = nullptr;
};

TEST_F(BinaryResults, ReadAndReadfileKeepEveryByte) {
  EXPECT_EQ(run("readfile " + path_), kBytes);
  EXPECT_EQ(run("set h [open " + path_ + "]; read $h"), kBytes);
  EXPECT_EQ(run("rewind $h; read $h -bytes 4"), kBytes.substr(0, 4));
  EXPECT_EQ(run("read $h -bytes 100"), kBytes.substr(4));
  EXPECT_EQ(run("close $h"), "1");
}

TEST_F(BinaryResults, ChannelsCloseWithTheInterpreter) {
  run("set h [open " + path_ + "]");
  ASSERT_NE(interp_->layers[LS_CHANNELS], nullptr);
  // TearDown destroys the interpreter with the channel still open; the
  // sanitizer build would report the stream as leaked if it stayed.
}

}  // namespace
