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

The scenario comes from --scenario, or, when --scenario-file names an existing file, from
that file's first word at the time of each request (so a running server can be switched)."""

import json
import os
import time

import standin_http

LOGON_PATH = "/user/login/dologin"
LOGOUT_PATH = "/user/login/logout"
SCENARIOS = ("success", "refuse", "slow", "not_found", "teapot", "malformed", "no_msg")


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
        if scenario == "success":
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

    def reply_json(self, answer):
        self.reply(200, json.dumps(answer, ensure_ascii=False), "application/json; charset=utf-8")


def main():
    parser = standin_http.common_arguments(__doc__.splitlines()[0])
    parser.add_argument("--scenario", default="success", choices=SCENARIOS)
    parser.add_argument("--scenario-file", help="file whose first word, when present, overrides --scenario")
    parser.add_argument("--delay", type=float, default=10.0, help="seconds the slow scenario waits")
    parser.add_argument("--token", default="op-token-0001", help="operator_token of a successful logon")
    args = parser.parse_args()
    server = standin_http.make_server(
        args, WebApiHandler, scenario=args.scenario, scenario_file=args.scenario_file, delay=args.delay,
        token=args.token)
    standin_http.serve([server])


if __name__ == "__main__":
    standin_http.main_guard(main)
