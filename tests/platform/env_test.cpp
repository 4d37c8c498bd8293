// The environment layer: set, remove with an empty value, refuse bad names.
#include "platform/env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Env, EmptyValueRemovesAndBadNamesAreRefused) {
  ASSERT_TRUE(env_put("KV_ENV_TEST", "a b=c"));
  ASSERT_NE(env_get("KV_ENV_TEST"), nullptr);
  EXPECT_EQ(std::string(env_get("KV_ENV_TEST")), "a b=c");
  EXPECT_TRUE(env_put("KV_ENV_TEST", ""));
  EXPECT_EQ(env_get("KV_ENV_TEST"), nullptr);
  EXPECT_TRUE(env_put("KV_ENV_TEST", nullptr));  // removing what is not there
  EXPECT_FALSE(env_put("KV_ENV=TEST", "1"));
  EXPECT_FALSE(env_put("", "1"));
  EXPECT_EQ(env_get("KV_ENV"), nullptr);
}

}  // namespace
