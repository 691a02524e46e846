// The dictionary printers name the variable and its table by their whole
// 64-bit addresses, which a script cannot see; the console's test sink
// catches what they print.
#include <gtest/gtest.h>

#include <cinttypes>
#include <string>

#include "interp/eval.h"
#include "interp/interp.h"
#include "interp/vars.h"
#include "platform/console.h"
#include "session/session.h"

namespace {

// The hexadecimal number after the first occurrence of label in text.
uint64_t address_after(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return 0;
  return strtoull(text.c_str() + at + label.size(), nullptr, 16);
}

TEST(DictPrinters, AddressesArePrintedWhole) {
  con::test::reset(80, 25);
  Interp* interp = session_create_empty();
  ASSERT_EQ(eval(interp, "dict set d k v; dict info d; dict debug d 1"), RC_OK);
  std::string out = con::test::take_output();
  Var* d = get_var(interp, "d");
  ASSERT_NE(d, nullptr);
  uint64_t var_address = reinterpret_cast<uintptr_t>(d);
  EXPECT_EQ(address_after(out, "Dictionary 'd' at address 0x"), var_address) << out;
  EXPECT_EQ(address_after(out, "Dict object\t0x"), var_address) << out;
  EXPECT_EQ(address_after(out, "this->next\t0x"), reinterpret_cast<uintptr_t>(d->next)) << out;
  EXPECT_EQ(address_after(out, "this->table\t0x"), reinterpret_cast<uintptr_t>(d->elements)) << out;
  EXPECT_NE(out.find(" 1 item(s)\r\n"), std::string::npos) << out;
  interp_destroy(interp);
  delete interp;
  con::test::release();
}

}  // namespace
