/*
 * Checks only that the S3M test helper returns something non-empty.
 */
#include <gtest/gtest.h>

#include "helpers/s3m_fixture.h"

TEST(Smoke, Builds) { EXPECT_FALSE(testing_support::MakeS3m().empty()); }
