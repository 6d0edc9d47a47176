#!/usr/bin/env python3
"""Stand-in for the product's web API: the operator logon ("/user/login/dologin?") and
logout ("/user/login/logout?"). Records each request (its query string byte for byte) and
answers by scenario:

  success     status 0, msg "", and on logon an operator_token
  refuse      status 3 with a Chinese msg
  slow        the success answer, after --delay seconds (longer than the client's time-out)
  not_found   404 with a body
  teapot      418 with a body
  malformed   text that is not JSON
  no_msg      status 0 and an operator_token, but no msg member
  check       answers like the real web API: the logon succeeds only for the venue given by
              --netbar ID:TOKEN and the account given by --account USER:PASSWORD (the query's
              password must be the MD5 of the password's GBK bytes, the username its GBK bytes);
              the logout succeeds only with that venue and the operator_token last handed out

The scenario comes from --scenario, or, when --scenario-file names an existing file, from
that file's first word at the time of each request (so a running server can be switched)."""

import hashlib
import json
import os
import threading
import time

import standin_http

LOGON_PATH = "/user/login/dologin"
LOGOUT_PATH = "/user/login/logout"
SCENARIOS = ("success", "refuse", "slow", "not_found", "teapot", "malformed", "no_msg", "check")


class WebApiHandler(standin_http.StandinHandler):
    def scenario(self):
        path = self.server.scenario_file
        if path and os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                words = f.read().split()
            if words:
                return words[0]
        return self.server.scenario

    def do_GET(self):
        self.handle_any(b"")

    def do_POST(self):
        self.handle_any(self.read_body())

    def handle_any(self, body):
        self.server.recorder.record(self, body)
        path = self.path.partition("?")[0]
        if path not in (LOGON_PATH, LOGOUT_PATH):
            self.reply(404, "no such page")
            return
        logon = path == LOGON_PATH
        scenario = self.scenario()
        if scenario == "slow":
            time.sleep(self.server.delay)
            scenario = "success"
        if scenario == "check":
            self.reply_json(self.checked_answer(logon))
        elif scenario == "success":
            answer = {"status": 0, "msg": ""}
            if logon:
                answer["operator_token"] = self.server.token
            self.reply_json(answer)
        elif scenario == "refuse":
            self.reply_json({"status": 3, "msg": "用户名或密码错误"})
        elif scenario == "not_found":
            self.reply(404, "<html><body>not found</body></html>", "text/html")
        elif scenario == "teapot":
            self.reply(418, "I'm a teapot")
        elif scenario == "malformed":
            self.reply(200, '{"status": 0, "msg": "", "operator_token": ', "application/json")
        elif scenario == "no_msg":
            answer = {"status": 0}
            if logon:
                answer["operator_token"] = self.server.token
            self.reply_json(answer)
        else:
            self.reply(500, "unknown scenario " + scenario)

    def checked_answer(self, logon):
        server = self.server
        values = dict(standin_http.query_bytes(self.path.partition("?")[2]))
        venue_ok = (values.get("netbar_id") == server.netbar_id.encode()
                    and values.get("netbar_token") == server.netbar_token.encode("gbk"))
        if logon:
            digest = hashlib.md5(server.password.encode("gbk")).hexdigest().encode()
            if venue_ok and values.get("username") == server.user.encode("gbk") and values.get("password") == digest:
                with server.lock:
                    server.issued = server.token
                return {"status": 0, "msg": "", "operator_token": server.token}
            return {"status": 3, "msg": "用户名或密码错误"}
        with server.lock:
            issued = server.issued
        if venue_ok and issued and values.get("operator_token") == issued.encode():
            return {"status": 0, "msg": ""}
        return {"status": 4, "msg": "登录已失效"}

    def reply_json(self, answer):
        self.reply(200, json.dumps(answer, ensure_ascii=False), "application/json; charset=utf-8")


def main():
    parser = standin_http.common_arguments(__doc__.splitlines()[0])
    parser.add_argument("--scenario", default="success", choices=SCENARIOS)
    parser.add_argument("--scenario-file", help="file whose first word, when present, overrides --scenario")
    parser.add_argument("--delay", type=float, default=10.0, help="seconds the slow scenario waits")
    parser.add_argument("--token", default="op-token-0001", help="operator_token of a successful logon")
    parser.add_argument("--account", default="operator:secret", help="USER:PASSWORD the check scenario accepts")
    parser.add_argument("--netbar", default="1:token", help="ID:TOKEN of the venue the check scenario accepts")
    args = parser.parse_args()
    user, _, password = args.account.partition(":")
    netbar_id, _, netbar_token = args.netbar.partition(":")
    server = standin_http.make_server(
        args, WebApiHandler, scenario=args.scenario, scenario_file=args.scenario_file, delay=args.delay,
        token=args.token, user=user, password=password, netbar_id=netbar_id, netbar_token=netbar_token,
        issued="", lock=threading.Lock())
    standin_http.serve([server])


if __name__ == "__main__":
    standin_http.main_guard(main)
