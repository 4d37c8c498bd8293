// Linked into the test programs that run the machine with the layers above
// it: before the first test, every lower layer's hook table is filled with the
// upper layers' bodies, as program_main does at start-up.
#include <gtest/gtest.h>

#include "program/program_main.h"

namespace {

class UpperLayers : public testing::Environment {
 public:
  void SetUp() override { program_install_layer_tables(); }
};

[[maybe_unused]] testing::Environment* const upper_layers =
    testing::AddGlobalTestEnvironment(new UpperLayers);

}  // namespace
