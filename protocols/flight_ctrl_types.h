#pragma once

#include <cstdint>
#include <string>

#include "core/esc_record.h"

namespace vornix {

enum TIntfMode { if_None, if_MSP, if_4way };

// How long a controller is left alone after a reboot before its port is
// opened again (a USB controller leaves the system while it starts), and
// how long its port needs after passthrough to speak MSP again.
inline constexpr int kDefaultFCRebootWaitMs = 2000;
inline constexpr int kDefaultFCPassthroughExitWaitMs = 2000;

// The firmware families a flight controller may run, told apart by the
// four characters of its variant reply.
enum TFCVariant { FCFW_UNKNOWN, MULTIWII, BASEFLIGHT, CLEANFLIGHT, BETAFLIGHT, INAVFLIGHT, RACEFLIGHT, DRONIN, ARDUPILOT, KISS };

// "BTFL" for BETAFLIGHT; empty for FCFW_UNKNOWN.
std::string FCVariantIdentifier(TFCVariant variant);
// "Betaflight" for BETAFLIGHT, "Unknown" for FCFW_UNKNOWN.
std::string FCVariantName(TFCVariant variant);
// FCFW_UNKNOWN when no variant has that identifier.
TFCVariant FCVariantFromIdentifier(const std::string& identifier);

// Who a controller said it is: "BTFL", "4.5.1", "1.46", "S405"; all empty
// while none was identified.
struct TFCIdentity {
  std::string Variant; // the four characters of the variant reply, or the variant's name when unknown
  std::string Version;
  std::string Api;
  std::string Board;  // the board identifier
  std::string Target; // the target name, when the board reports it
  bool Known() const { return !Variant.empty(); }
};

enum TMotorPwmProtocol {
  PWM_TYPE_STANDARD,
  PWM_TYPE_ONESHOT125,
  PWM_TYPE_ONESHOT42,
  PWM_TYPE_MULTISHOT,
  PWM_TYPE_BRUSHED,
  PWM_TYPE_DSHOT150,
  PWM_TYPE_DSHOT300,
  PWM_TYPE_DSHOT600,
  PWM_TYPE_DSHOT1200,
  PWM_TYPE_PROSHOT1000,
  PWM_TYPE_DISABLED,
};
std::string MotorPwmProtocolName(TMotorPwmProtocol protocol);

// The box identifiers a controller reports; the ordinal is the identifier.
enum BoxIdsDefault : std::uint8_t {
  BOXARM,
  BOXANGLE,
  BOXHORIZON,
  BOXBARO,
  BOXANTIGRAVITY,
  BOXMAG,
  BOXHEADFREE,
  BOXHEADADJ,
  BOXCAMSTAB,
  BOXCAMTRIG,
  BOXGPSHOME,
  BOXGPSHOLD,
  BOXPASSTHRU,
  BOXBEEPERON,
  BOXLEDMAX,
  BOXLEDLOW,
  BOXLLIGHTS,
  BOXCALIB,
  BOXGOV,
  BOXOSD,
  BOXTELEMETRY,
  BOXGTUNE,
  BOXRANGEFINDER,
  BOXSERVO1,
  BOXSERVO2,
  BOXSERVO3,
  BOXBLACKBOX,
  BOXFAILSAFE,
  BOXAIRMODE,
  BOX3D,
  BOXFPVANGLEMIX,
  BOXBLACKBOXERASE,
  BOXCAMERA1,
  BOXCAMERA2,
  BOXCAMERA3,
  BOXFLIPOVERAFTERCRASH,
  BOXPREARM,
  BOXBEEPGPSCOUNT,
  BOX3DONASWITCH,
  BOXVTXPITMODE,
  BOXUSER1,
  BOXUSER2,
  BOXUSER3,
  BOXUSER4,
  BOXPIDAUDIO,
  BOXPARALYZE,
  BOXGPSRESCUE,
  BOXACROTRAINER,
  BOXVTXCONTROLDISABLE,
  BOXLAUNCHCONTROL,
};

// "F405" ... for the board's MCU type; "Unknown MCU" for others.
std::string McuTypeName(std::uint8_t id);
// "FC", "OSD", "FCwOSD"; empty for others.
std::string BoardOsdName(std::uint8_t value);

// Eight motor outputs, indexed 1..8, in the controller's output scale.
using TFC_MOTOR = TSlotArray<std::uint16_t>;

// What one ESC tells about itself through the controller.
struct TFC_ESC_Tlm {
  std::uint8_t TEMP = 0;  // degrees Celsius
  std::uint32_t RPM = 0;  // revolutions per minute
  std::uint16_t IVP = 0;  // invalid packets, hundredths of a percent
  std::uint16_t VOLT = 0; // hundredths of a volt
  std::uint16_t CUR = 0;  // hundredths of an ampere
  std::uint16_t CONS = 0; // mAh
};
using TFC_ESC_TLM_DATA = TSlotArray<TFC_ESC_Tlm>;

// Everything a flight controller reported, as the queries decoded it.
struct TFCReported {
  std::uint8_t FC_MSP_PROTOCOL_VERSION = 0, FC_API_VERSION_MAJOR = 0, FC_API_VERSION_MINOR = 0;
  TFCVariant FC_VARIANT = FCFW_UNKNOWN;
  std::uint8_t FC_VERSION_MAJOR = 0, FC_VERSION_MINOR = 0, FC_VERSION_PATCH_LEVEL = 0;

  std::string FC_BOARD_IDENTIFIER, FC_BOARD_TARGETNAME, FC_BOARD_NAME, FC_BOARD_MANUFACTURER, FC_BOARD_SIGNATURE;
  std::uint16_t FC_BOARD_HARDWARE_REVISION = 0;
  std::uint8_t FC_BOARD_OSD = 0;
  std::uint8_t FC_MCU_TYPE_ID = 0;
  bool FC_TARGET_HAS_VCP = false, FC_TARGET_HAS_SOFTSERIAL = false, FC_TARGET_IS_UNIFIED = false,
       FC_TARGET_HAS_FLASH_BOOTLOADER = false, FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS = false, FC_TARGET_HAS_CUSTOM_DEFAULTS = false,
       FC_TARGET_SUPPORTS_RX_BIND = false;
  std::string FC_BUILD_DATE, FC_BUILD_TIME, FC_GIT_REVISION;

  bool FC_FEATURE_RX_PPM = false, FC_FEATURE_INFLIGHT_ACC_CAL = false, FC_FEATURE_RX_SERIAL = false,
       FC_FEATURE_MOTOR_STOP = false, FC_FEATURE_SERVO_TILT = false, FC_FEATURE_SOFTSERIAL = false, FC_FEATURE_GPS = false,
       FC_FEATURE_RANGEFINDER = false, FC_FEATURE_TELEMETRY = false, FC_FEATURE_3D = false, FC_FEATURE_RX_PARALLEL_PWM = false,
       FC_FEATURE_RX_MSP = false, FC_FEATURE_RSSI_ADC = false, FC_FEATURE_LED_STRIP = false, FC_FEATURE_DASHBOARD = false,
       FC_FEATURE_OSD = false, FC_FEATURE_CHANNEL_FORWARDING = false, FC_FEATURE_TRANSPONDER = false, FC_FEATURE_AIRMODE = false,
       FC_FEATURE_RX_SPI = false, FC_FEATURE_SOFTSPI = false, FC_FEATURE_ESC_SENSOR = false, FC_FEATURE_ANTI_GRAVITY = false,
       FC_FEATURE_DYNAMIC_FILTER = false;

  std::uint16_t FC_cycleTime = 0, FC_i2cErrorCounter = 0;
  std::uint32_t FC_flightModeFlags = 0;
  std::uint8_t FC_current_profile_index = 0;
  std::uint32_t FC_averageSystemLoadPercent = 0;
  bool FC_BOXARM = false;

  std::uint16_t FC_midrc = 0, FC_minthrottle = 0, FC_maxthrottle = 0, FC_mincommand = 0, FC_failsafe_throttle = 0,
                FC_mag_declination = 0;
  std::uint8_t FC_GPS_Pprovider = 0, FC_GPS_baudrate = 0, FC_GPS_sbasMode = 0, FC_multiwiiCurrentMeterOutput = 0,
               FC_rssi_channel = 0, FC_vbatscale = 0, FC_vbatmincellvoltage = 0, FC_vbatmaxcellvoltage = 0,
               FC_vbatwarningcellvoltage = 0;
  std::uint8_t FC_MotorCount = 0, FC_MotorPoleCount = 0;
  bool FC_useDshotTelemetry = false, FC_useESCSensor = false;

  std::uint16_t FC_deadband3d_low = 0, FC_deadband3d_high = 0, FC_neutral3d = 0;
  std::uint8_t FC_deadband = 0, FC_yaw_deadband = 0, FC_alt_hold_deadband = 0;
  std::uint16_t FC_deadband3d_throttle = 0;

  std::uint8_t FC_gyro_sync_denom = 0, FC_pid_process_denom = 0, FC_useUnsyncedPwm = 0, FC_gyro_use_32khz = 0,
               FC_motorPwmInversion = 0, FC_gyro_to_use = 0, FC_gyro_high_fsr = 0, FC_gyroMovementCalibrationThreshold = 0,
               FC_checkOverflow = 0, FC_debug_mode = 0, FC_DEBUG_COUNT = 0;
  TMotorPwmProtocol FC_motorPwmProtocol = PWM_TYPE_STANDARD;
  std::uint16_t FC_motorPwmRate = 0, FC_digitalIdleOffsetPercent = 0, FC_gyroCalibrationDuration = 0, FC_gyro_offset_yaw = 0;

  TFC_MOTOR FC_MOTOR, FC_SET_MOTOR;
  TSlotArray<bool> FC_MOTOR_ACTIVE, FC_MOTOR_RUNNING;
  std::int32_t FC_MOTOR_ACTIVE_COUNT = 0, FC_MOTOR_RUNNING_COUNT = 0;
  TFC_ESC_TLM_DATA FC_ESC_TLM_Data;
};

} // namespace vornix
