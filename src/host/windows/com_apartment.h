#pragma once

#include "host/windows/win32_api.h"

namespace zivora::win32 {

// COM as a single-threaded apartment on the window thread for as long as this lives.
// The system print and file dialogs are COM objects that need it. Qt's Windows
// platform also initialises OLE (which is an STA) on this thread; entering first
// makes sure the thread is not claimed by a multi-threaded apartment, and Qt's
// call then just counts one more user.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // False when the thread was already in a multi-threaded apartment (some
    // library got there first): dialogs may then fail to open.
    bool isSingleThreaded() const;
    HRESULT result() const { return m_result; }

private:
    HRESULT m_result;
};

}  // namespace zivora::win32
