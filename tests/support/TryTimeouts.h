#pragma once

// Read before every test source. QtTest's QTRY_* wait at most 5 s unless told
// otherwise; under the sanitizers on a machine running builds beside the
// tests, a window or a worker can take longer than that to get there. A wait
// ends as soon as its condition holds, so the longer bound costs a passing
// test nothing.

#include <QtTest/qtestcase.h>

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GE

#define BRISOLT_TRY_TIMEOUT_MS 20000
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, BRISOLT_TRY_TIMEOUT_MS)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, BRISOLT_TRY_TIMEOUT_MS)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, BRISOLT_TRY_TIMEOUT_MS)
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, BRISOLT_TRY_TIMEOUT_MS)
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, BRISOLT_TRY_TIMEOUT_MS)
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, BRISOLT_TRY_TIMEOUT_MS)
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, BRISOLT_TRY_TIMEOUT_MS)
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, BRISOLT_TRY_TIMEOUT_MS)
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, BRISOLT_TRY_TIMEOUT_MS)
