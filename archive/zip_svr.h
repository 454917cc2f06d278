#pragma once
#include "host/core/dispatch.h"

namespace tarn {

// The entry point the site engine creates by name: every read of ZipCom or
// UnZipCom hands out a new packer or unpacker with default settings.
class ZipSvr final : public zefra::Dispatchable {
 public:
  const zefra::DispatchTable& dispatchTable() const override;

 private:
  static zefra::DispatchTable BuildTable();
};

}  // namespace tarn
