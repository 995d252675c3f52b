/*
 * Creates a concrete client by kind and ends one through its own Release; allocation uses nothrow
 * new, so running out of memory gives false rather than an exception.
 */
#include "http/HttpInterface.h"

#include <new>

#include "http/HttpSocket.h"
#include "http/WinHttp.h"
#include "http/WininetHttp.h"

bool CreateHttpClient(int kind, IHttpBase** client) {
  if (client == nullptr) {
    return false;
  }
  switch (kind) {
    case kHttpKind_Socket:
      *client = new (std::nothrow) CHttpSocket();
      break;
    case kHttpKind_WinInet:
      *client = new (std::nothrow) CWininetHttp();
      break;
    case kHttpKind_WinHttp:
      *client = new (std::nothrow) CWinHttp();
      break;
    default:
      *client = nullptr;
  }
  return *client != nullptr;
}

void ReleaseHttpClient(IHttpBase* client) {
  if (client != nullptr) {
    client->Release();
  }
}
