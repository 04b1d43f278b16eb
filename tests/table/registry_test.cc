// The open-table registry and DbfHandle: base names, case, names too long
// to look up, one file opened twice, positions, and DbfCloseAll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdlib>

#include "os/fault.h"
#include "os/os_error.h"
#include "table/open_test_util.h"
#include "table/raw_dbf.h"
#include "table/registry.h"
#include "support/forked_child.h"
#include "tblkit32.h"

namespace tblkit {
namespace {

using testing_support::ForkedChild;
using testing_support::ParentEnd;

using testing_support::PeopleTable;
using testing_support::ReadFileBytes;

TEST(DbfBaseNameTest, DropsDrivePathAndLastExtensionAndUpperCases) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\DATA\\CUSTOMER.DBF", "CUSTOMER"},
      {"c:customer.dbf", "CUSTOMER"},
      {"/srv/data/people.dbf", "PEOPLE"},
      {"mixed/Path\\Name.Dbf", "NAME"},
      {"data", "DATA"},
      {"DATA.DBF.OLD", "DATA.DBF"},
      {"dir.d/table", "TABLE"},
      {"a.b.c", "A.B"},
      {".dbf", ""},
      {"dir/", ""},
      {"LongTableName.dbf", "LONGTABLENAME"},
      {"1:x.dbf", "1:X"},  // only a letter makes a drive prefix
  };
  for (const auto& [path, base] : cases) EXPECT_EQ(DbfBaseName(path), base) << path;
}

class RegistryTest : public TableFilesTest {
 protected:
  DbfTable* Make(const std::string& name) {
    Write(name, PeopleTable());
    return DbfOpen(dir_.File(name).c_str(), DBF_OPEN_SHARED, nullptr);
  }
};

TEST_F(RegistryTest, HandleFindsByBaseNameIgnoringCase) {
  DbfTable* customer = Make("Customer.dbf");
  DbfTable* orders = Make("ORDERS");
  ASSERT_NE(customer, nullptr);
  ASSERT_NE(orders, nullptr);
  const std::pair<const char*, DbfTable*> cases[] = {
      {"customer", customer}, {"CUSTOMER", customer}, {"cUsToMeR", customer},
      {"orders", orders},     {"CUSTOMER.DBF", nullptr}, {"Customer.dbf", nullptr},
      {"", nullptr},          {"CUST", nullptr},         {"customers", nullptr},
      {"ORDERS ", nullptr},
  };
  for (const auto& [name, table] : cases) EXPECT_EQ(DbfHandle(name), table) << name;
  EXPECT_EQ(DbfHandle(nullptr), nullptr);
  DbfClose(customer);
  EXPECT_EQ(DbfHandle("customer"), nullptr);
  EXPECT_EQ(DbfHandle("orders"), orders);
}

TEST_F(RegistryTest, LongBaseNamesAreRegisteredButNotFoundByName) {
  DbfTable* longName = Make("transactions.dbf");
  ASSERT_NE(longName, nullptr);
  EXPECT_EQ(DbfRegistryPos(longName), 0);
  EXPECT_EQ(DbfHandle("transact"), nullptr);
  EXPECT_EQ(DbfHandle("TRANSACTIONS"), nullptr);
  DbfTable* eight = Make("ABCDEFGH.DBF");
  EXPECT_EQ(DbfHandle("abcdefgh"), eight);
  DbfCloseAll();
  EXPECT_EQ(DbfRegistryCount(), 0);
  EXPECT_TRUE(NobodyHasOpen(dir_.File("transactions.dbf")));
}

TEST_F(RegistryTest, SameFileTwiceIsFoundInOpeningOrder) {
  DbfTable* first = Make("people.dbf");
  DbfTable* second = DbfOpen(dir_.File("people.dbf").c_str(), DBF_OPEN_READONLY, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(DbfHandle("people"), first);
  EXPECT_EQ(DbfRegistryPos(second), 1);
  DbfClose(first);
  EXPECT_EQ(DbfHandle("people"), second);
  EXPECT_EQ(DbfRegistryPos(second), 0);
}

TEST_F(RegistryTest, ClosingTheMiddleTableMovesTheLaterOnesForward) {
  DbfTable* a = Make("a.dbf");
  DbfTable* b = Make("b.dbf");
  DbfTable* c = Make("c.dbf");
  EXPECT_EQ(DbfRegistryPos(a), 0);
  EXPECT_EQ(DbfRegistryPos(b), 1);
  EXPECT_EQ(DbfRegistryPos(c), 2);
  EXPECT_EQ(DbfRegistryTable(2), c);
  DbfClose(b);
  EXPECT_EQ(DbfRegistryPos(a), 0);
  EXPECT_EQ(DbfRegistryPos(c), 1);
  EXPECT_EQ(DbfRegistryTable(1), c);
  EXPECT_EQ(DbfRegistryTable(2), nullptr);
  EXPECT_EQ(DbfRegistryTable(-1), nullptr);
  EXPECT_EQ(DbfRegistryPos(nullptr), -1);
  DbfTable unregistered{};
  EXPECT_EQ(DbfRegistryPos(&unregistered), -1);
  DbfUnregister(&unregistered);  // not registered: nothing changes
  EXPECT_EQ(DbfRegistryCount(), 2);
}

TEST_F(RegistryTest, CloseAllClosesFromTheLastOpenedBack) {
  DbfCloseAll();  // nothing open: nothing happens
  EXPECT_EQ(DbfRegistryCount(), 0);
  DbfTable* a = Make("a.dbf");
  DbfTable* b = Make("b.dbf");
  DbfTable* c = Make("c.dbf");
  ASSERT_TRUE(a && b && c);
  // The first header write-back refused by the system shows which table
  // closed first: each table would write a new update day back.
  for (DbfTable* t : {a, b, c}) {
    t->headerDirty = 1;
    t->updateDay = 28;
  }
  ArmFault(FaultOp::kLock, 1, kOsLockViolation);
  DbfCloseAll();
  DisarmFaults();
  EXPECT_EQ(DbfRegistryCount(), 0);
  for (const char* name : {"a.dbf", "b.dbf", "c.dbf"}) EXPECT_TRUE(NobodyHasOpen(dir_.File(name))) << name;
  EXPECT_EQ(ReadFileBytes(dir_.File("a.dbf"))[3], 28);
  EXPECT_EQ(ReadFileBytes(dir_.File("b.dbf"))[3], 28);
  EXPECT_NE(ReadFileBytes(dir_.File("c.dbf"))[3], 28);
}

TEST_F(RegistryTest, RegistryHoldsAtMost32767Tables) {
  std::vector<DbfTable> tables(32768);
  for (size_t i = 0; i < 32767; ++i) ASSERT_TRUE(DbfRegister(&tables[i], "t.dbf")) << i;
  EXPECT_EQ(DbfRegistryCount(), 32767);
  EXPECT_EQ(DbfRegistryPos(&tables[32766]), 32766);
  EXPECT_FALSE(DbfRegister(&tables[32767], "t.dbf"));
  EXPECT_EQ(DbfRegistryPos(&tables[32767]), -1);
  for (size_t i = 32767; i-- > 0;) DbfUnregister(&tables[i]);
  EXPECT_EQ(DbfRegistryCount(), 0);
}

std::string g_exitPath;

// Closes every table from an exit handler and tells the parent, by the exit
// code, whether the table's file was really closed.
void CloseAllAtExit() {
  DbfCloseAll();
  _exit(DbfRegistryCount() == 0 && NobodyHasOpen(g_exitPath) ? 0 : 3);
}

TEST_F(RegistryTest, CloseAllWorksFromAnExitHandlerRegisteredBeforeTheFirstOpen) {
  // Exit handlers run after the destructors of statics made after them: the
  // registry, made at the first open, must outlive a handler registered
  // before it.  The child is the first of its process to open a table.
  g_exitPath = Write("early.dbf", PeopleTable());
  ForkedChild child([](ParentEnd&) {
    std::atexit(CloseAllAtExit);
    if (DbfOpen(g_exitPath.c_str(), DBF_OPEN_SHARED, nullptr) == nullptr) return 2;
    std::exit(1);  // runs the handler, which ends the process
  });
  EXPECT_EQ(child.Wait(10000), 0);
}

}  // namespace
}  // namespace tblkit
