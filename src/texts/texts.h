#pragma once

// Every text the user sees, exactly as the window shows it (leading blanks included), in UTF-8.
// This header has no dependencies, so every layer may use it.

namespace veltro::texts {

// Main window.
inline constexpr const char* kAppTitle = "数据更新服务";
inline constexpr const char* kConnecting = "    正在连接...";
inline constexpr const char* kNotConnected = "   未连接硬件！";
inline constexpr const char* kConnected = "   连接成功！";
inline constexpr const char* kCurrentVersion = "   当前版本：";
inline constexpr const char* kGroupFile = "更新文件";
inline constexpr const char* kGroupProgress = "更新进度";
inline constexpr const char* kChooseFile = "请选择更新文件";
inline constexpr const char* kButtonOpen = "打开";
inline constexpr const char* kButtonClose = "关闭";
inline constexpr const char* kButtonConfigure = "配置";
inline constexpr const char* kButtonUpdate = "更新";
inline constexpr const char* kDropExtension = "vup";
inline constexpr const char* kMenuVersion = "版本";
inline constexpr const char* kMenuBrandQinghe = "青禾";
inline constexpr const char* kFileFilter = "Update File(*.vup)|*.vup|All File(*.*)|*.*||";
inline constexpr const char* kFileDefaultExtension = "file";
inline constexpr const char* kAboutCaption = "关于 Veltro";
inline constexpr const char* kAboutLine = "Veltro，2.0 版";
// Buttons of the system's message boxes.
inline constexpr const char* kYes = "是(&Y)";
inline constexpr const char* kNo = "否(&N)";
// This build's own: on Linux a device that the udev rule has not opened to the user cannot be
// opened at all, which the caption alone would show as an unplugged device.
// Asked when the window is closed while an update writes: a stopped write leaves the device's
// data incomplete, which a user must not get from a stray key or click.
inline constexpr const char* kStopUpdateQuestion =
    "正在更新，停止后设备中的数据将不完整！是否停止更新？";
inline constexpr const char* kDeviceAccessDenied =
    "无权访问设备：请安装 udev 规则（70-veltro.rules）后重新插入";
// One program at a time uses the device; a second one says which program holds it, where the
// system tells (then followed by "：" and the program with its process ID).
inline constexpr const char* kDeviceInUse = "设备正被另一个程序使用";
inline constexpr const char* kProcessId = "进程号";
// Shown after "   当前版本：" for a device whose last update began and did not finish (the window
// closed, the program killed, the device pulled, a write refused): its data are partly new, and
// the stamp it holds may name a version that no update file had.
inline constexpr const char* kLastUpdateUnfinished = "上次更新未完成";
// A device that gives no answer to the first command of a connection may still be inside a
// transfer that an earlier program left half done; only unplugging it ends that.
inline constexpr const char* kReplugDevice = "设备无应答：请拔下设备后重新插入";

// Configure command.
inline constexpr const char* kNeedInitialisation = "请启动一次机器以初始化参数！";
inline constexpr const char* kNeedNewerTool = "需要更新的更新工具，请重新下载！！";
inline constexpr const char* kRadarNotConnectedQuestion =
    "未正确连接一次雷达，将使用默认值，雷达配置有可能出错！确认配置？";
inline constexpr const char* kConfigureDone = "配置成功！";
inline constexpr const char* kConfigureFailed = "配置失败！";

// Configuration dialog.
inline constexpr const char* kConfigCaptionPrefix = "配置";
inline constexpr const char* kConfigBoot = "    Boot:";
inline constexpr const char* kConfigProgramVersion = "     程序版本：";
inline constexpr const char* kOk = "确定";
inline constexpr const char* kCancel = "取消";
inline constexpr const char* kTimeZoneLabel = "时区(-12~13)";
inline constexpr const char* kDayStartLabel = "白天亮度开始时间(3~10)";
inline constexpr const char* kDayEndLabel = "白天亮度结束时间(15~23)";
inline constexpr const char* kTwelveHourBox = "12小时制";
inline constexpr const char* kShowFrequencyBox = "是否显示频点";
inline constexpr const char* kTimeZoneError = "时区 出错！";
inline constexpr const char* kDayStartError = "白天亮度开始时间 出错！";
inline constexpr const char* kDayEndError = "白天亮度结束时间 出错！";
inline constexpr const char* kNotAnInteger = "请输入一个整数。";
inline constexpr const char* kBandSuffix = "频段";
inline constexpr const char* kGroupK = "K频段";
inline constexpr const char* kGroupKa = "KA频段";
// Band groups of a long record, in the order its enables are stored. A band is labelled with its
// group's name, its number within the group when the group has more than one, then kBandSuffix.
inline constexpr const char* kLongBandGroups[] = {"X", "Ku", "K", "Ka", "雷射"};

// Update worker and memory layout.
inline constexpr const char* kAlreadyCurrentQuestion = "当前版本已经是最新，是否升级？";
inline constexpr const char* kChooseValidFile = "请选择正确的更新文件！";
inline constexpr const char* kFileFormatError = "更新文件格式出错！";
inline constexpr const char* kWrongBrand = "版本不符合！";
inline constexpr const char* kNoUpdateData = "未找到更新数据！";
inline constexpr const char* kUpdateFailed = "更新失败！";
inline constexpr const char* kDataTooLong = "数据已超过长度！！！";
inline constexpr const char* kUpdateDone = "更新成功！";
inline constexpr const char* kUpdating = "正在更新";
inline constexpr const char* kUnpacking = "正在解压数据...";
inline constexpr const char* kProgressUpdated = "已更新";
inline constexpr const char* kProgressTime = "时间";
inline constexpr const char* kProgressSeconds = "秒";
// The two data-loss questions differ in one character: 可以 when the layout is converted, 可能
// when the device's own layout is redone.
inline constexpr const char* kDataLossQuestionCan = "数据不完整可以造成机器的数据丢失！是否继续？";
inline constexpr const char* kDataLossQuestionMay = "数据不完整可能造成机器的数据丢失！是否继续？";

// Version check and package download.
inline constexpr const char* kFetchingVersion = "正在获取网络版本，请稍候...";
inline constexpr const char* kVersionCheckFailed = "获取版本失败！请使用本地文件更新！";
inline constexpr const char* kDownloadFailed = "下载出错，请使用本地文件更新！";
inline constexpr const char* kNetVersion = "网络版本号：";
inline constexpr const char* kDownloadProgress = "下载进度";
inline constexpr const char* kDownloadSpeed = "速度";
inline constexpr const char* kRemainingTime = "剩余时间";
inline constexpr const char* kHours = "小时";
inline constexpr const char* kMinutes = "分钟";
inline constexpr const char* kSeconds = "秒";
inline constexpr const char* kNoUpdateFileFound = "没有找到升级文件！";
inline constexpr const char* kNoArchiver =
    "没有发现解压工具，不能解压（目前只支持“WinRar\\好压\\7zip”，请自解压再选定本地路径或安装WinRar"
    "再运行该程序！";

}  // namespace veltro::texts
