#pragma once
  #  include <app/Wiring.h>
