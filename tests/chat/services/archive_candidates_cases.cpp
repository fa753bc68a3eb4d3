/*
 * Builds the data rows and whole objects that the archive tests feed to the cleaning functions.
 * Text rows pair a raw string with its cleaned form, key rows pair a name with a verdict, and each
 * map input has a matching expected text. The expected maps are compact JSON compared as strings,
 * so key order and number form count as much as the values.
 */
#include "archive_candidates_cases.h"

namespace {
// The test class holds its own constant with the same text, so a new wording has to go into both.
const QString kMark = QStringLiteral("[已移除敏感信息]");
}

std::vector<std::tuple<const char *, QString, QString>> archiveTextCases() {
  // An assignment comes out with a colon whatever separator it had: token=abc123 becomes token:
  // and the mark. The 11 digits of 13812345678 are masked, but the 13 digits of 1381234567890
  // stay.
  return {
      {"blank", QStringLiteral("   "), QString()},
      {"trimmed", QStringLiteral("  结论  "), QStringLiteral("结论")},
      {"bearer token", QStringLiteral("令牌 bearer abc.DEF-1/+= 结束"), QStringLiteral("令牌 ") + kMark + QStringLiteral(" 结束")},
      {"link with query and fragment", QStringLiteral("见 https://a.cn/p/q?x=1&t=2#frag 说明"),
       QStringLiteral("见 https://a.cn/p/q 说明")},
      {"link without query loses its fragment", QStringLiteral("见 http://a.cn/p#frag。"), QStringLiteral("见 http://a.cn/p。")},
      {"link ends at chinese punctuation", QStringLiteral("（https://a.cn/x?y=1）"), QStringLiteral("（https://a.cn/x）")},
      {"mobile number", QStringLiteral("电话13812345678。"), QStringLiteral("电话") + kMark + QStringLiteral("。")},
      {"longer number stays", QStringLiteral("编号 1381234567890"), QStringLiteral("编号 1381234567890")},
      {"second digit 2 stays", QStringLiteral("12345678901"), QStringLiteral("12345678901")},
      {"credential assignment", QStringLiteral("token=abc123 与 api_key: zz"),
       QStringLiteral("token: ") + kMark + QStringLiteral(" 与 api_key: ") + kMark},
  };
}

// User_ID and "user id" are both refused, so case and separator make no difference there;
// pageActions is refused while action alone passes.
std::vector<std::pair<QString, bool>> forbiddenKeyCases() {
  return {{QStringLiteral("User_ID"), true},      {QStringLiteral("download-url"), true},
          {QStringLiteral("roles"), true},        {QStringLiteral("ownerName"), true},
          {QStringLiteral("pageActions"), true},  {QStringLiteral("user id"), true},
          {QStringLiteral("mobileNumber"), true}, {QStringLiteral("previewUrl"), true},
          {QStringLiteral("title"), false},       {QStringLiteral("action"), false}};
}

// Here the separator does matter: user_session is caught, user-session and sessionId pass.
std::vector<std::pair<QString, bool>> sensitiveKeyCases() {
  return {{QStringLiteral("user-session"), false}, {QStringLiteral("user_session"), true},
          {QStringLiteral("X-Api-Key"), true},     {QStringLiteral("access key"), true},
          {QStringLiteral("session"), true},       {QStringLiteral("chat_session_id"), true},
          {QStringLiteral("sessionId"), false},    {QStringLiteral("Cookie"), true},
          {QStringLiteral("authToken"), true},     {QStringLiteral("page"), false}};
}

veltro::Json archiveMapInput() {
  return veltro::json::parse(R"({"title":"t","User_ID":1,"download-url":"x","roles":["a"],"ownerName":"o",
    "pageActions":[1],"list":[{"a":1},"x",null," "],"onlyMaps":[{"a":1}],"nested":{"token":"x"},
    "nested2":{"a":" 13812345678 "},"n":2.0,"flag":true,"nul":null," ":"blank key"})");
}

// The list keeps just its text entry, onlyMaps and nested vanish because nothing is left in them,
// and 2.0 and true turn into text.
QString archiveMapExpected() {
  return QStringLiteral(R"({"title":"t","list":["x"],"nested2":{"a":"%1"},"n":"2.0","flag":"true"})").arg(kMark);
}

veltro::Json sourceRefInput() {
  return veltro::json::parse(R"({"screen":" ai_chat ","list":[{"a":1},"x",null," "],"onlyMaps":[{"a":1}],
    "user-session":"u","user_session":"s","X-Api-Key":"k","nested":{"page":"p","token":"t"},"empty":{"token":"t"},
    "num":3,"nul":null,"link":"https://a.cn/p?sid=1","note":"password=abc"})");
}

// Unlike in the archive map, a list left without entries stays as [], while a map left without
// entries is still dropped.
QString sourceRefExpected() {
  return QStringLiteral(R"({"screen":"ai_chat","list":["x"],"onlyMaps":[],"user-session":"u","nested":{"page":"p"},)"
                        R"("num":"3","link":"https://a.cn/p","note":"password: %1"})")
      .arg(kMark);
}
