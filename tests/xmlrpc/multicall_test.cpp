// system.multicall replies in the standard form and in supervisord's bare form.
#include "xmlrpc/multicall.h"

#include <gtest/gtest.h>

#include "xmlrpc/value_reader.h"

namespace brevandt::xmlrpc {
namespace {

// Takes complete <value> elements, one per call in the order of the calls.
std::string Reply(const std::string& items) {
  return "<?xml version='1.0'?><methodResponse><params><param><value><array><data>" + items +
         "</data></array></value></param></params></methodResponse>";
}

// Both forms report a failed call as this bare struct, so it can stand in either kind of reply.
const std::string kFault =
    "<value><struct><member><name>faultCode</name><value><int>10</int></value></member>"
    "<member><name>faultString</name><value><string>BAD_NAME</string></value></member>"
    "</struct></value>";

// Each result as text: "=VALUE" for a success (its scalar text, or its type), "!CODE".
std::vector<std::string> Shown(const std::vector<MulticallResult>& results) {
  std::vector<std::string> out;
  for (const MulticallResult& r : results) {
    if (!r.ok()) {
      // Relies on a failed result carrying an integer faultCode, as kFault does.
      out.push_back("!" + std::to_string(r.fault.Find("faultCode")->AsInt()));
    } else if (r.value->type() == Type::Array) {
      out.push_back("=array of " + std::to_string(r.value->Items().size()));
    } else {
      out.push_back("=" + r.value->Text());
    }
  }
  return out;
}

TEST(Multicall, BothFormsOfResults) {
  // The form is decided for the reply as a whole. If all successes are arrays of one item, they
  // are unwrapped; one success of another shape makes them all bare. So the array holding c stays
  // an array beside the scalar b, though alone it would read as c.
  struct Case {
    const char* name;
    std::string items;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"standard",
       "<value><array><data><value>a</value></data></array></value>" + kFault,
       {"=a", "!10"}},
      {"supervisord's bare successes",
       "<value><string>RUNNING</string></value>" + kFault +
           "<value><array><data><value>x</value><value>y</value></data></array></value>",
       {"=RUNNING", "!10", "=array of 2"}},
      {"a bare array beside bare scalars stays whole",
       "<value>b</value><value><array><data><value>c</value></data></array></value>",
       {"=b", "=array of 1"}},
      {"all one-item arrays read as the standard form",
       "<value><array><data><value><array><data/></array></value></data></array></value>",
       {"=array of 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number of calls made goes in as the second argument.
    EXPECT_EQ(Shown(MulticallResults(ReadMessage(Reply(c.items)), c.shown.size())), c.shown);
  }
  // One result for two calls cannot be matched up, so it throws.
  EXPECT_THROW(MulticallResults(ReadMessage(Reply("<value>a</value>")), 2), Exception);
}

}  // namespace
}  // namespace brevandt::xmlrpc
