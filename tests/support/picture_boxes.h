// The boxes the background picture's readers show, as the headless host
// writes them ("[caption] text", UTF-8).
#pragma once
#include <string>

inline const std::string kBoxBmpOpenFailed = "[Lanterna:Error] BMPﾌｧｲﾙがｵｰﾌﾟﾝ出来ません";
inline const std::string kBoxBmpNot256 = "[Lanterna:Error] 256色BMP以外には対応していません";
inline const std::string kBoxBmpNotSize = "[Lanterna:Error] 画像ｻｲｽﾞ640x480以外には対応していません";
inline const std::string kBoxNoArchive = "[Lanterna:Error] 内部ﾃﾞｰﾀﾌｧｲﾙ[Lanterna.dar]がｵｰﾌﾟﾝ出来ません";
inline const std::string kBoxNoWorkMemory = "[Lanterna:Error] 作業ﾒﾓﾘの確保に失敗しました";
