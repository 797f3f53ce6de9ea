// The plug-in's one provider: it creates KAR device objects.
#pragma once

#include "host/provider.h"

class KARProvider final : public SMDSPDeviceProvider {
 public:
  // A new KAR; the caller owns it.
  SMDSPDevice* create() const override;
};
