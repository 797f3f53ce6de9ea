// The host's device services: publication of records, the device history and the threshold
// (alarm) service. A device calls these; the host answers.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <json/value.h>

#include "host/host_api.h"
#include "host/rule_value.h"
#include "host/vdevice_interface.h"

class SMDController;  // the host's owner of a serial line and its devices

class HOST_API SMDVDevice : public VDeviceInterface {
 public:
  SMDVDevice();
  ~SMDVDevice() override;

  // Takes a control code the device does not handle: answers nothing and returns -1.
  int DeviceIoControl(int code, const void* in, int in_len, void* out, int out_size,
                      int& out_len) override;

  // Ends the exchange in progress on the device's line.
  virtual void Reset() = 0;
  // Configures a virtual child device; returns 0 on success.
  virtual int InitV(SMDVDevice* parent, unsigned int id, const Json::Value& config);
  // Configures the device on the controller's line; returns 0 on success.
  virtual int Init(std::weak_ptr<SMDController> controller, unsigned int address,
                   const Json::Value& config) = 0;
  // Reads the device's settings document; returns 0 on success.
  virtual int InitSetting(const Json::Value& settings) = 0;
  virtual bool IsSupportDevice(const std::string& type) const;
  virtual std::shared_ptr<SMDVDevice> GetChildVDevice(unsigned int /*id*/) { return {}; }
  virtual std::vector<std::shared_ptr<SMDVDevice>> GetAllChildVDevices() { return {}; }
  // Publishes one data record of the given record type.
  virtual int SendSP(int type, const unsigned char* data, unsigned int len, bool flag);
  virtual int SendDelayData(int delay);
  virtual int SendDoData(int channel, char value);
  virtual int ReadDi(int channel);
  virtual float ReadAi(int channel);
  virtual float Get_SP_Value(unsigned int id, const std::string& name);

  // Threshold service: one two-state alarm; the result says whether its state changed.
  bool CheckThresholdBool(int level, const std::string& key, const std::string& alarm_id,
                          const std::string& alarm_type, const std::string& alarm_text,
                          bool value, unsigned short seq);
  // Analog report of one signal; true when it changed an alarm.
  bool CheckAOReport(const std::string& key, float value);
  int CheckThreshold(const std::string& key, const std::string& name, const float& value,
                     int kind);
  // Checks the given rules; non-zero when an alarm changed.
  int DoBatchCheckThreshold(const std::vector<rule_value>& rules);
  int SaveDeviceHistory(const unsigned char* data, unsigned int len);

  // State the host framework and its devices share.
  unsigned short check_seq_ = 0;                     // sequence number of the next alarm report
  boost::posix_time::ptime last_round_time_;         // when the latest round completed
  bool data_ready_ = false;                          // a record has been completed
  bool alarm_changed_ = false;                       // an analog or batch check changed an alarm
  std::vector<rule_value> rule_values_;              // rules for the next batch check
  std::vector<std::string> ao_keys_;                 // signals whose analog values are checked
  std::map<std::string, float> ao_values_;           // current analog value per signal key
  std::map<std::string, int> signal_levels_;         // configured alarm level per signal key
  std::map<std::string, float> signal_values_;       // configured threshold per signal key
};
