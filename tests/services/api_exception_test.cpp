/*
 * Checks that an API exception shows the exact sentence it was built with, through toString(),
 * message() and the UTF-8 what(), and that a status code is present only when one was passed,
 * without changing the text.
 */
#include "services/api/api_exception.h"

#include <gtest/gtest.h>

using namespace orvik;

TEST(ApiException, TextIsTheSentenceAloneAndTheStatusOnlyWhenGiven)
{
    const ApiException plain(QStringLiteral("Não foi possível consultar o servidor Xtream."));
    EXPECT_EQ(plain.toString(), QStringLiteral("Não foi possível consultar o servidor Xtream."));
    EXPECT_STREQ(plain.what(), "Não foi possível consultar o servidor Xtream.");
    EXPECT_FALSE(plain.statusCode().has_value());
    EXPECT_FALSE(plain.status().has_value());

    const ApiException refused(QStringLiteral("O servidor Xtream respondeu com HTTP 403."), 403);
    EXPECT_EQ(refused.statusCode(), 403);
    EXPECT_EQ(refused.message(), QStringLiteral("O servidor Xtream respondeu com HTTP 403."));
}
