// A small client for Firefox's Marionette protocol: length-prefixed JSON
// over TCP, one command answered at a time.
import { connect } from "node:net";

export class Marionette {
  static async connect(port, host = "127.0.0.1") {
    const socket = connect(port, host);
    await new Promise((resolve, reject) => {
      socket.once("connect", resolve);
      socket.once("error", reject);
    });
    const client = new Marionette(socket);
    client.hello = await client.next();
    return client;
  }

  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.messages = [];
    this.waiting = null;
    this.failure = null;
    this.id = 0;
    socket.on("data", (chunk) => {
      this.buffer = Buffer.concat([this.buffer, chunk]);
      for (;;) {
        const colon = this.buffer.indexOf(":");
        if (colon < 0) break;
        const length = Number(this.buffer.subarray(0, colon).toString("ascii"));
        if (this.buffer.length < colon + 1 + length) break;
        this.messages.push(JSON.parse(this.buffer.subarray(colon + 1, colon + 1 + length).toString("utf8")));
        this.buffer = this.buffer.subarray(colon + 1 + length);
      }
      this.wake();
    });
    const fail = (e) => {
      this.failure = e || new Error("Marionette connection closed");
      this.wake();
    };
    socket.on("error", fail);
    socket.on("close", () => fail());
  }

  wake() {
    const w = this.waiting;
    this.waiting = null;
    w?.();
  }

  async next() {
    while (!this.messages.length) {
      if (this.failure) throw this.failure;
      await new Promise((r) => (this.waiting = r));
    }
    return this.messages.shift();
  }

  // Sends one command; resolves its result or rejects with Marionette's error.
  async send(name, params = {}) {
    const id = ++this.id;
    const text = JSON.stringify([0, id, name, params]);
    this.socket.write(`${Buffer.byteLength(text)}:${text}`);
    for (;;) {
      const [type, replyId, error, result] = await this.next();
      if (type !== 1 || replyId !== id) continue;
      if (error) throw new Error(`${name}: ${error.error}: ${error.message}`);
      return result;
    }
  }

  async execute(script, args = []) {
    return (await this.send("WebDriver:ExecuteScript", { script, args })).value;
  }

  async executeAsync(script, args = []) {
    return (await this.send("WebDriver:ExecuteAsyncScript", { script, args })).value;
  }

  close() {
    this.socket.destroy();
  }
}
