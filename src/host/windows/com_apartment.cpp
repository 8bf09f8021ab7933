#include "host/windows/com_apartment.h"

#include <objbase.h>

namespace zivora::win32 {

ComApartment::ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}

ComApartment::~ComApartment() {
    // Every successful call (S_OK, or S_FALSE when already initialised) is balanced.
    if (SUCCEEDED(m_result)) CoUninitialize();
}

bool ComApartment::isSingleThreaded() const {
    return SUCCEEDED(m_result);
}

}  // namespace zivora::win32
