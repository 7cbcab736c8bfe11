// The system's tool and HTTP classes as the scripter makes them known to its engines.

#include "platform/scripter/ScripterTestUtil.h"
#include "script/zqScripterAvu2.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace zq {
namespace {

// Makes a new engine for each call, so nothing a script declares reaches the next one.
std::string runWithApi(const QString &source)
{
    scripter::Engine engine;
    TzqScripter::RegisterScriptApi(engine);
    return test::runScript(engine, source).toStdString();
}

// One call of each class; by-reference arguments written back, string lists as TStringList
// objects, enumerations and dates as numbers.
TEST(SystemClasses, ScriptsCallTheToolClassesMembers)
{
    test::TempDir dir;
    const QString file = dir.file(u"a.txt"_s);
    // The first 1 means that '1.2.0' ranks above '1.2'. SplitFirstStringW cuts only at the first
    // separator, leaving 'a=b' whole. FileExists is FALSE because dir.file gives a path and
    // nothing was written there. '12x' is no number, so the default -1 is returned. A nil list
    // raises an exception that the script itself can catch.
    EXPECT_EQ(
        runWithApi(
            uR"(var l: TStringList; a, b: Variant;
begin
  WriteLn(TzqTools.CompareVersions('1.2.0', '1.2'), ' ', Length(TzqTools.CreateId));
  l := TStringList.Create;
  WriteLn(TzqStrings.SplitStringW('a;b;c', ';', l), ' ', l.Count, ' ', l[2]);
  WriteLn(TzqStrings.GetBetweenW('x[in]y', '[', ']'));
  WriteLn(TzqStrings.SplitFirstStringW('key=a=b', '=', a, b), ' ', a, ' ', b);
  WriteLn(TzqFiles.FileExists(')"_s +
            file +
            uR"('), ' ', TzqConversion.BoolToStrExt(True, 'yes', 'no'), ' ', TzqConversion.StrToInt('12x', -1));
  WriteLn(TzqDateTime.StrToDate('bad', 2.5) = 2.5, ' ', TzqImaging.GetWebColor(255, 0, 16));
  WriteLn(TzqTalvo.IsDevModeActive);
  l.Free;
  try
    TzqStrings.SplitStringW('a', ';', nil);
  except
    WriteLn('no list');
  end;
end.)"_s),
        "1 32\nTRUE 3 c\nin\nTRUE key a=b\nFALSE yes -1\nTRUE FF0010\nFALSE\nno list");
}

TEST(SystemClasses, ScriptsExchangeWithTheHttpObjects)
{
    // The reply repeats method, body and X-Tag, so the script's output shows what really reached
    // the server. The path /missing alone gets a 404.
    test::LoopbackHttpServer server([](const http::ServerRequest &request, http::ServerResponse &response) {
        response.Code = request.Path == "/missing" ? 404 : 200;
        response.ContentType = "text/plain";
        response.Body =
            request.Method + ":" + request.Body + ":" + http::headerValue(request.RawHeaders, "X-Tag");
    });
    ZQ_REQUIRE_PEER(server.ok(), server.why().toStdString());
    QString source = uR"(var h: TzqHTTP; l: TStringList;
begin
  h := TzqHTTP.Create;
  h.Engine := 2;
  h.Request.SetHeader('X-Tag', 'seven');
  h.Request.ContentText := 'body';
  WriteLn(h.Post('%U/post'), ' ', h.Response.Code, ' ', h.Response.ContentText);
  h.Request.Authentication.UserName := 'u';
  WriteLn(h.Request.Authentication.UserName, ' ', h.Request.GetHeader('x-tag'));
  l := TStringList.Create;
  h.Request.GetHeaderList(l);
  WriteLn(l.Count > 0);
  WriteLn(h.Get('%U/missing'), ' ', h.Response.Code);
  l.Free;
  h.Free;
end.)"_s;
    // The 404 makes Get return FALSE, yet the response code can still be read. Reading 'x-tag'
    // after setting 'X-Tag' shows that header names ignore letter case. The %U places are filled
    // only here, because the server's address is known only once it runs.
    EXPECT_EQ(runWithApi(source.replace(u"%U"_s, server.urlText(""))),
              "TRUE 200 POST:body:seven\nu seven\nTRUE\nFALSE 404");
}

} // namespace
} // namespace zq
