#pragma once

#include <cstdint>

namespace vornix {

// The interface kinds, in their stored order: the settings file keeps the ordinal.
enum TESCInterfaceType : std::uint8_t {
  _A_Sil_C2_Toolstick_Intf,
  _B_Sil_C2_4wif_Intf,
  _C_Sil_Zyk_Com_Intf,
  _D_Sil_Zyk_4wif_Intf,
  _E_Sil_Zyk_CF_Intf,
  _1_Atm_Zyk_Com_Intf,
  _2_Atm_Zyk_4wif_Intf,
  _3_Atm_SK_4wif_Intf,
  _4_Atm_SK_AULinker_Intf,
  _5_Atm_SK_TGYLinker_Intf,
  _6_Atm_Zyk_CF_Intf,
  _X_Atm_Isp_Intf,
  _K_Vornix32_Zyk_4wif_Intf,
  _L_Vornix32_Zyk_Com_Intf,
  _M_Vornix32_Zyk_CF_Intf,
  _InterfaceInvalid,
};

} // namespace vornix
