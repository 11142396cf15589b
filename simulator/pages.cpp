#include "pages.h"

#include <array>

namespace sim {
namespace {

constexpr std::array<std::string_view, 26> kCouriers = {
    "ems",           "yuantong",      "yunda",         "shentong",       "shunfeng",
    "zhongtong",     "tiantian",      "suer",          "zhaijisong",     "jixianda",
    "quanjitong",    "quanyikuaidi",  "zhongyouwuliu", "wanjiawuliu",    "baifudongfang",
    "tiandihuayu",   "lianbangkuaidi", "santaisudi",   "shenghuiwuliu",  "zhongtiewuliu",
    "kuaijiesudi",   "xinbangwuliu",  "xinfengwuliu",  "yuefengwuliu",   "yuanchengwuliu",
    "youzhengguonei"};

std::string Wrap(std::string_view title, std::string_view body, Layout layout) {
  if (layout == Layout::kCompact) {
    return "<html><body>\r\n" + std::string(body) + "</body></html>\r\n";
  }
  std::string page =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<!DOCTYPE html PUBLIC \"-//WAPFORUM//DTD XHTML Mobile 1.0//EN\" "
      "\"http://www.wapforum.org/DTD/xhtml-mobile10.dtd\">\r\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"
      "<head>\r\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
      "<title>";
  page += title;
  page +=
      "</title>\r\n"
      "</head>\r\n"
      "<body>\r\n"
      "<p><a href='/wap_index.jsp'>快递查询</a> | <a href='/wap_help.jsp'>帮助</a></p>\r\n";
  page += body;
  page +=
      "<p>客服QQ：10000 &nbsp; 手机访问：wap.example.com</p>\r\n"
      "</body>\r\n"
      "</html>\r\n";
  return page;
}

// The status block sits on one line, as the site writes it.
std::string ResultPage(std::string_view statusLines, Layout layout) {
  std::string body = "<p><strong>查询结果如下所示：</strong></p>";
  body += statusLines;
  body += "<p>收藏本站</p>\r\n<p>数据来源于快递公司官网，仅供参考。</p>\r\n";
  return Wrap("查询结果", body, layout);
}

}  // namespace

const OneCourierParcel kOneCourierParcels[4] = {
    {"75100000000001", "zhongtong", "1234567890"},    // 14 digits, 75: ZTO's, the first to ask
    {"433000000000002", "shentong", "9876543210"},   // 15 digits, 43: Yunda's first, STO second
    {"400000000003", "shentong", "1234567890"},      // 12 digits, 4: ZTO, YTO, then STO
    {"400000000006", "tiantian", "5550001111"},      // 12 digits: TTK after the first three
};

std::string PageForNumberOf(std::string_view courier, std::string_view number, Layout layout) {
  for (const OneCourierParcel& parcel : kOneCourierParcels) {
    if (parcel.number != number) continue;
    return parcel.courier == courier ? PageForNumber(parcel.sample, layout) : NoRecordPage(layout);
  }
  return PageForNumber(number, layout);
}

bool IsKnownCourier(std::string_view code) {
  for (std::string_view known : kCouriers) {
    if (known == code) return true;
  }
  return false;
}

std::string PageForNumber(std::string_view number, Layout layout) {
  if (number.empty()) return BadInputPage(layout);
  if (number == "1234567890") {
    return ResultPage(
        "<p>2013-01-28 16:20&middot;上海市浦东新区公司 已收件</p>"
        "<p>2013-01-29 08:00&middot;快件已到达 上海转运中心<br />正在发往 北京</p>"
        "<p>2013-01-30 10:00&middot;北京市朝阳区公司 派件中</p>"
        "<p>2013-01-30 15:42&middot;已签收，签收人：本人</p>", layout);
  }
  if (number == "9876543210") {
    // Part of the text is percent-escaped, as the site writes some of its lines.
    return ResultPage(
        "<p>2013-02-01 09:15&middot;%E5%B9%BF%E5%B7%9E%E5%B8%82 已揽收</p>"
        "<p>2013-02-02 21:03&middot;%E5%BF%AB%E4%BB%B6%E5%9C%A8%E9%80%94%E4%B8%AD</p>", layout);
  }
  if (number == "5550001111") {
    // A parcel that waits in a locker, with the advice couriers put behind their lines.
    return ResultPage(
        "<p>2024-05-06 09:12&middot;【杭州市】中通快递 杭州西湖区 快递员已取件，如有疑问请联系快递员</p>"
        "<p>2024-05-06 21:40&middot;【杭州萧山】已装袋，下一站【北京顺义】</p>"
        "<p>2024-05-07 08:05&middot;【北京市】快件已放入丰巢智能柜，请凭取件码 87654321 取件，"
        "如有异常请联系派件员</p>"
        "<p>2024-05-07 18:30&middot;您的快件已从丰巢快递柜取件，如有问题件请致电客服</p>", layout);
  }
  if (number == "123") return WrongNumberPage(layout);
  if (number == "CHANGED") return ChangedLayoutPage(layout);
  return NoRecordPage(layout);
}

std::string BadInputPage(Layout layout) {
  return Wrap("快递查询",
              "<p>请您正确填写快递单号。</p>\r\n"
              "<form action='/wap_result.jsp' method='get'><p>单号：<input name='postid' />"
              "<input type='submit' name='sub' value='查询' /></p></form>\r\n", layout);
}

std::string NoRecordPage(Layout layout) {
  return Wrap("查询结果",
              "<p>此单号无记录，请核对快递公司和单号后再试。</p><p>如仍有疑问请查看"
              "<a href='http://wap.example.com/help.jsp'>常见问题>></a></p><p>还没有解决问题？"
              "请联系快递公司客服。</p>\r\n", layout);
}

std::string WrongNumberPage(Layout layout) {
  return Wrap("查询结果",
              "<p>单号不正确,请检查后重新输入。<a href='http://wap.example.com/rule.jsp'>"
              "单号规则>></a></p><p>还没有解决问题？请联系快递公司客服。</p>\r\n", layout);
}

std::string BlockedPage(Layout layout) {
  return Wrap("访问受限", "<p>您的IP地址被禁止访问，请稍后再试。</p>\r\n", layout);
}

std::string WrongCaptchaPage(Layout layout) {
  return Wrap("查询结果", "<p>验证码错误，请返回重新输入。</p>\r\n", layout);
}

std::string ChangedLayoutPage(Layout layout) {
  return Wrap("快递查询",
              "<div class='notice'>本站已改版，请访问新版页面。</div>\r\n"
              "<div><a href='/m/'>进入新版</a></div>\r\n", layout);
}

}  // namespace sim
