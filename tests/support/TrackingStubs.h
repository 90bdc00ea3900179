// Stand-ins for the host's tracking database and its thread where a test
// needs only the reference count: a database that counts AddRef and Release
// and runs nothing, and a thread manager that runs each task at once on the
// calling thread (only CloseDB's task reaches them).
#pragma once
#include "kel/KelTracking.h"
#include "platform/Win32.h"

namespace kel_test {

struct CountingDB : IQoTinyDB {
  int refs = 0;
  int addRefs = 0;
  int releases = 0;
  ULONG AddRef() override {
    ++addRefs;
    return static_cast<ULONG>(++refs);
  }
  ULONG Release() override {
    ++releases;
    return static_cast<ULONG>(--refs);
  }
  HRESULT CloseDatabase() override { return S_OK; }
  HRESULT CommitTransaction() override { return S_OK; }
  HRESULT Execute(const WCHAR*) override { return S_OK; }
  IQoTinyDBQuery* CreateQuery() override { return nullptr; }
};

struct InlineThreadMgr : CDBAccessThreadMgr {
  HRESULT PushTask(DBTask* task) override {
    task->pfnBody(task->pParam);
    SetEvent(task->hEvent);
    return S_OK;
  }
};

inline CDBAccessThreadMgr* InlineDBThreadMgr() {
  static InlineThreadMgr mgr;
  return &mgr;
}

}  // namespace kel_test
