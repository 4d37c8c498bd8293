/* An integer program shaped like game code: a small entity script is
 * tokenised (a switch over character classes), parsed by recursive descent
 * into a pool of node records, and run over 256 entity records, each step
 * evaluating the tree recursively (a switch over node kinds, built-ins
 * called through a table) and advancing a per-entity state machine. */
#include "bench_programs.h"

/* Setup writes random assignment statements as text, and each benchmark run parses that text again
   into a pool of nodes linked by index. The parser keeps one token of lookahead, and every parse
   function returns with the token after its construct already read. For each statement, the target
   field and the root node sit at the same index in two arrays. The run then evaluates all
   statements for an entity in order, advances its state, and finally hashes fields and states.
   Fixed seeds make the text and the starting entities repeatable, and setup must come before the
   first run. */
#define SCRIPT_TEXT_MAX 12288u
#define SCRIPT_STATEMENTS 48u
#define SCRIPT_NODES_MAX 4096u
#define ENTITY_COUNT 256u
#define ENTITY_FIELDS 26u
#define SCRIPT_STEPS 4u

enum { T_END, T_NUM, T_IDENT, T_CALL, T_OP, T_LPAREN, T_RPAREN, T_COMMA, T_ASSIGN, T_SEMI };
enum { N_NUM, N_FIELD, N_NEG, N_BIN, N_CALL };

/* The links are indices into the node pool, not pointers, so 16 bits are enough for its 4096
   records. N_NEG uses only left; N_CALL uses args up to argc. */
typedef struct {
  uint8_t kind;
  uint8_t op;    /* N_BIN: the operator character; N_CALL: the built-in */
  uint8_t argc;  /* N_CALL */
  uint8_t field; /* N_FIELD */
  int32_t value; /* N_NUM */
  uint16_t left, right;
  uint16_t args[4];
} Node;

/* The value is the number for T_NUM, the field index for T_IDENT and the built-in index for
   T_CALL. Other kinds leave op and value as they were, so check the kind first. */
typedef struct {
  uint8_t kind;
  uint8_t op;
  int32_t value;
} Token;

typedef struct {
  int32_t field[ENTITY_FIELDS];
  uint32_t state;
  uint32_t timer;
} Entity;

typedef struct {
  const char* text;
  uint32_t at;
  Token token;
  Node* nodes;
  uint32_t node_count;
} Parser;

static char script_text[SCRIPT_TEXT_MAX];
static Node script_nodes[SCRIPT_NODES_MAX];
static uint16_t script_roots[SCRIPT_STATEMENTS];
static uint8_t script_targets[SCRIPT_STATEMENTS];
static Entity entities[ENTITY_COUNT];

/* Dropping the low eight bits matters because the low bits of such a generator repeat with short
   periods, and callers take small remainders such as % 8. */
static uint32_t lcg(uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  return *state >> 8;
}

/* The position of a name here is the index carried by the token and the node, so this list, the
   argument counts and the function table must keep the same order. */
static const char* const builtin_names[8] = {"min", "max", "abs", "clamp", "hash", "sel", "mix", "bit"};
static const uint8_t builtin_argc[8] = {2, 2, 1, 3, 2, 3, 3, 2};

/* Script text generation (setup only). */
static uint32_t put_text(uint32_t at, const char* s) {
  while (*s != 0 && at + 1 < SCRIPT_TEXT_MAX) script_text[at++] = *s++;
  return at;
}

/* Digits come out lowest first and are copied in reverse. The do loop makes zero print as "0". */
static uint32_t put_number(uint32_t at, uint32_t v) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0 && at + 1 < SCRIPT_TEXT_MAX) script_text[at++] = digits[--n];
  return at;
}

/* Choices 0 and 1 are leaves, a number or a field. Beyond depth 3 only those remain, so nesting
   always ends at depth 4. Each draw that affects the text is in its own statement, which fixes
   their order for every compiler. */
static uint32_t put_expression(uint32_t at, uint32_t* s, int depth) {
  const uint32_t r = lcg(s) % (depth > 3 ? 2u : 6u);
  static const char ops[] = "+-*/%&|^<>";
  char one[2] = {0, 0};
  switch (r) {
    case 0:
      return put_number(at, lcg(s) % 1000);
    case 1:
      one[0] = (char)('a' + lcg(s) % ENTITY_FIELDS);
      return put_text(at, one);
    case 2:
    case 3:
      at = put_text(at, "(");
      at = put_expression(at, s, depth + 1);
      one[0] = ops[lcg(s) % 10];
      at = put_text(at, " ");
      at = put_text(at, one);
      at = put_text(at, " ");
      at = put_expression(at, s, depth + 1);
      return put_text(at, ")");
    case 4:
      at = put_text(at, "-");
      return put_expression(at, s, depth + 1);
    default: {
      const uint32_t b = lcg(s) % 8;
      at = put_text(at, builtin_names[b]);
      at = put_text(at, "(");
      for (uint32_t i = 0; i < builtin_argc[b]; ++i) {
        if (i != 0) at = put_text(at, ", ");
        at = put_expression(at, s, depth + 1);
      }
      return put_text(at, ")");
    }
  }
}

void BENCH_NAME(bench_script_setup)(void) {
  uint32_t s = 777;
  uint32_t at = 0;
  for (uint32_t i = 0; i < SCRIPT_STATEMENTS; ++i) {
    char one[2] = {(char)('a' + lcg(&s) % ENTITY_FIELDS), 0};
    at = put_text(at, one);
    at = put_text(at, " = ");
    at = put_expression(at, &s, 0);
    at = put_text(at, ";\n");
  }
  script_text[at] = 0;
}

/* The tokeniser. */
static int is_digit(char c) { return c >= '0' && c <= '9'; }
static int is_alpha(char c) { return c >= 'a' && c <= 'z'; }

/* Leaves the position on the first unread character. At the terminator it does not advance, so
   further calls keep returning T_END. */
static void next_token(Parser* p) {
  const char* t = p->text;
  for (;;) {
    const char c = t[p->at];
    switch (c) {
      case ' ':
      case '\n':
      case '\t':
        ++p->at;
        continue;
      case 0:
        p->token.kind = T_END;
        return;
      case '(':
        ++p->at;
        p->token.kind = T_LPAREN;
        return;
      case ')':
        ++p->at;
        p->token.kind = T_RPAREN;
        return;
      case ',':
        ++p->at;
        p->token.kind = T_COMMA;
        return;
      case ';':
        ++p->at;
        p->token.kind = T_SEMI;
        return;
      case '=':
        ++p->at;
        p->token.kind = T_ASSIGN;
        return;
      case '+':
      case '-':
      case '*':
      case '/':
      case '%':
      case '&':
      case '|':
      case '^':
      case '<':
      case '>':
        ++p->at;
        p->token.kind = T_OP;
        p->token.op = (uint8_t)c;
        return;
      default:
        break;
    }
    if (is_digit(c)) {
      uint32_t v = 0;
      while (is_digit(t[p->at])) v = v * 10 + (uint32_t)(t[p->at++] - '0');
      p->token.kind = T_NUM;
      p->token.value = (int32_t)v;
      return;
    }
    if (is_alpha(c)) {
      const uint32_t start = p->at;
      while (is_alpha(t[p->at])) ++p->at;
      const uint32_t length = p->at - start;
      /* A single letter is always a field, "c" giving 2; only longer words are looked up as
         built-ins. */
      if (length == 1) {
        p->token.kind = T_IDENT;
        p->token.value = c - 'a';
        return;
      }
      for (uint32_t b = 0; b < 8; ++b) {
        const char* name = builtin_names[b];
        uint32_t k = 0;
        while (k < length && name[k] == t[start + k]) ++k;
        /* Both tests are needed: "mi" matches all its letters but stops inside "min", while "minx"
           runs out of name before its own length. */
        if (k == length && name[k] == 0) {
          p->token.kind = T_CALL;
          p->token.value = (int32_t)b;
          return;
        }
      }
    }
    ++p->at; /* anything else is skipped */
  }
}

/* The parser: recursive descent into the node pool. */
static uint16_t new_node(Parser* p, uint8_t kind) {
  const uint16_t n = (uint16_t)p->node_count;
  if (p->node_count < SCRIPT_NODES_MAX - 1) ++p->node_count;
  Node* node = &p->nodes[n];
  /* Records are reused by each parse, so old contents must be cleared. The args need no clearing
     because argc = 0 hides them. */
  node->kind = kind;
  node->op = 0;
  node->argc = 0;
  node->field = 0;
  node->value = 0;
  node->left = node->right = 0;
  return n;
}

static uint16_t parse_expression(Parser* p);

/* Every path consumes at least one token, which is what lets the loops in the callers finish on
   malformed text. A token that cannot start a factor becomes the constant 0. */
static uint16_t parse_factor(Parser* p) {
  uint16_t n;
  switch (p->token.kind) {
    case T_NUM:
      n = new_node(p, N_NUM);
      p->nodes[n].value = p->token.value;
      next_token(p);
      return n;
    case T_IDENT:
      n = new_node(p, N_FIELD);
      p->nodes[n].field = (uint8_t)p->token.value;
      next_token(p);
      return n;
    case T_OP:
      if (p->token.op == '-') {
        next_token(p);
        n = new_node(p, N_NEG);
        /* The operand is a factor, not an expression, so -a * b groups as (-a) * b. */
        const uint16_t operand = parse_factor(p);
        p->nodes[n].left = operand;
        return n;
      }
      next_token(p);
      return new_node(p, N_NUM);
    case T_LPAREN:
      next_token(p);
      n = parse_expression(p);
      if (p->token.kind == T_RPAREN) next_token(p);
      return n;
    case T_CALL: {
      n = new_node(p, N_CALL);
      p->nodes[n].op = (uint8_t)p->token.value;
      next_token(p);
      if (p->token.kind == T_LPAREN) next_token(p);
      uint8_t argc = 0;
      while (p->token.kind != T_RPAREN && p->token.kind != T_END) {
        const uint16_t arg = parse_expression(p);
        /* Arguments past the fourth are still parsed, to keep the token position right, but are
           dropped. */
        if (argc < 4) p->nodes[n].args[argc++] = arg;
        if (p->token.kind == T_COMMA) next_token(p);
      }
      p->nodes[n].argc = argc;
      next_token(p);
      return n;
    }
    default:
      next_token(p);
      return new_node(p, N_NUM);
  }
}

/* Comparisons share the level of multiplication, so a + b < c groups as a + (b < c). The generator
   brackets each binary operation, so its text does not depend on this. */
static int binds_tighter(uint8_t op) { return op == '*' || op == '/' || op == '%' || op == '<' || op == '>'; }

static uint16_t parse_term(Parser* p) {
  uint16_t left = parse_factor(p);
  while (p->token.kind == T_OP && binds_tighter(p->token.op)) {
    const uint8_t op = p->token.op;
    next_token(p);
    const uint16_t right = parse_factor(p);
    const uint16_t n = new_node(p, N_BIN);
    p->nodes[n].op = op;
    p->nodes[n].left = left;
    p->nodes[n].right = right;
    /* Making the new node the left operand gives left association: 8 / 4 / 2 becomes (8 / 4) / 2 =
       1. */
    left = n;
  }
  return left;
}

static uint16_t parse_expression(Parser* p) {
  uint16_t left = parse_term(p);
  while (p->token.kind == T_OP && !binds_tighter(p->token.op)) {
    const uint8_t op = p->token.op;
    next_token(p);
    const uint16_t right = parse_term(p);
    const uint16_t n = new_node(p, N_BIN);
    p->nodes[n].op = op;
    p->nodes[n].left = left;
    p->nodes[n].right = right;
    left = n;
  }
  return left;
}

static uint32_t parse_script(void) {
  Parser p = {script_text, 0, {0, 0, 0}, script_nodes, 0};
  uint32_t count = 0;
  next_token(&p);
  while (p.token.kind != T_END && count < SCRIPT_STATEMENTS) {
    /* Tokens that cannot start a statement are skipped until an identifier turns up. */
    if (p.token.kind != T_IDENT) {
      next_token(&p);
      continue;
    }
    script_targets[count] = (uint8_t)p.token.value;
    next_token(&p);
    if (p.token.kind == T_ASSIGN) next_token(&p);
    script_roots[count++] = parse_expression(&p);
    if (p.token.kind == T_SEMI) next_token(&p);
  }
  return count;
}

/* The built-ins, called through a table as game code calls through its
 * vtables and callback arrays. */
typedef int32_t (*Builtin)(const int32_t* a);
static __attribute__((noinline)) int32_t bi_min(const int32_t* a) { return a[0] < a[1] ? a[0] : a[1]; }
static __attribute__((noinline)) int32_t bi_max(const int32_t* a) { return a[0] > a[1] ? a[0] : a[1]; }
/* Negating as unsigned avoids signed overflow; the lowest int32_t value comes back unchanged. */
static __attribute__((noinline)) int32_t bi_abs(const int32_t* a) {
  return a[0] < 0 ? (int32_t)(0u - (uint32_t)a[0]) : a[0];
}
/* The lower bound is tested first, so it wins when the bounds are crossed: (5, 8, 3) gives 8. */
static __attribute__((noinline)) int32_t bi_clamp(const int32_t* a) {
  return a[0] < a[1] ? a[1] : a[0] > a[2] ? a[2] : a[0];
}
static __attribute__((noinline)) int32_t bi_hash(const int32_t* a) {
  uint32_t h = (uint32_t)a[0] * 0x9E3779B1u;
  h ^= (uint32_t)a[1] + (h >> 15);
  return (int32_t)(h & 0xFFFF);
}
static __attribute__((noinline)) int32_t bi_sel(const int32_t* a) { return a[0] > 0 ? a[1] : a[2]; }
/* The sum wraps as unsigned and the shift brings in zeros, so the result is never negative: (1, 2,
   3) gives 16 >> 3 = 2. */
static __attribute__((noinline)) int32_t bi_mix(const int32_t* a) {
  return (int32_t)(((uint32_t)a[0] * 3u + (uint32_t)a[1] * 5u + (uint32_t)a[2]) >> 3);
}
/* The mask keeps the shift count within 0 to 31, since a shift by 32 or more is undefined. */
static __attribute__((noinline)) int32_t bi_bit(const int32_t* a) {
  return (int32_t)(((uint32_t)a[0] >> ((uint32_t)a[1] & 31u)) & 1u);
}
static Builtin const builtins[8] = {bi_min, bi_max, bi_abs, bi_clamp, bi_hash, bi_sel, bi_mix, bi_bit};

static int32_t evaluate(const Node* nodes, uint16_t n, const Entity* e) {
  const Node* node = &nodes[n];
  switch (node->kind) {
    case N_NUM:
      return node->value;
    case N_FIELD:
      return e->field[node->field];
    case N_NEG:
      return (int32_t)(0u - (uint32_t)evaluate(nodes, node->left, e));
    case N_BIN: {
      /* Operands are held as unsigned so that +, - and * wrap instead of overflowing; division and
         comparisons cast back to signed. */
      const uint32_t a = (uint32_t)evaluate(nodes, node->left, e);
      const uint32_t b = (uint32_t)evaluate(nodes, node->right, e);
      switch (node->op) {
        case '+':
          return (int32_t)(a + b);
        case '-':
          return (int32_t)(a - b);
        case '*':
          return (int32_t)(a * b);
        case '/':
          /* Division by zero and the lowest value divided by -1 can trap or are undefined, so both
             divisors are caught: the quotient is then a, and the remainder below is 0. */
          return (int32_t)b == 0 || (int32_t)b == -1 ? (int32_t)a : (int32_t)a / (int32_t)b;
        case '%':
          return (int32_t)b == 0 || (int32_t)b == -1 ? 0 : (int32_t)a % (int32_t)b;
        case '&':
          return (int32_t)(a & b);
        case '|':
          return (int32_t)(a | b);
        case '^':
          return (int32_t)(a ^ b);
        case '<':
          return (int32_t)a < (int32_t)b;
        default:
          return (int32_t)a > (int32_t)b;
      }
    }
    default: {
      /* Zeroed slots give a built-in defined values when the script passed fewer arguments than it
         reads. */
      int32_t args[4] = {0, 0, 0, 0};
      for (uint32_t i = 0; i < node->argc; ++i) args[i] = evaluate(nodes, node->args[i], e);
      return builtins[node->op & 7](args);
    }
  }
}

/* The per-entity state machine, run after each script step. */
static __attribute__((noinline)) void advance_state(Entity* e) {
  int32_t* f = e->field;
  switch (e->state) {
    case 0:
      f[0] = (int32_t)((uint32_t)f[0] + 1u);
      if (f[0] > 100) e->state = 1;
      break;
    case 1:
      f[1] ^= f[2];
      /* The low two bits pick state 2 to 5, also for negative values: f[1] = 6 gives 2 + 2 = 4. */
      e->state = (uint32_t)(f[1] & 3) + 2;
      break;
    case 2:
      f[3] = f[3] > 0 ? f[3] - 1 : 50;
      e->state = 3;
      break;
    case 3:
      ++e->timer;
      /* The entity waits here until its timer reaches a multiple of 8. */
      if ((e->timer & 7) == 0) e->state = 4;
      break;
    case 4:
      f[4] = (int32_t)((uint32_t)f[4] * 7u + (uint32_t)f[5]);
      e->state = 5;
      break;
    case 5:
      f[6] = f[7] < f[8] ? f[7] : f[8];
      e->state = 6;
      break;
    case 6:
      /* The unsigned shift clears the sign, so -2 becomes 0x7FFFFFFF. */
      f[9] = (int32_t)((uint32_t)f[9] >> 1);
      e->state = 7;
      break;
    default:
      f[0] = 0;
      e->state = 0;
      break;
  }
}

uint32_t BENCH_NAME(bench_script)(void) {
  const uint32_t statements = parse_script();
  uint32_t s = 4242;
  for (uint32_t i = 0; i < ENTITY_COUNT; ++i) {
    Entity* e = &entities[i];
    /* Start values lie between -1000 and 999. Refilling them on each call makes the checksum
       repeatable. */
    for (uint32_t f = 0; f < ENTITY_FIELDS; ++f) e->field[f] = (int32_t)(lcg(&s) % 2000) - 1000;
    e->state = i & 7;
    e->timer = 0;
  }
  for (uint32_t step = 0; step < SCRIPT_STEPS; ++step) {
    for (uint32_t i = 0; i < ENTITY_COUNT; ++i) {
      Entity* e = &entities[i];
      /* Each result is stored at once, so later statements in the same step read the new value. */
      for (uint32_t k = 0; k < statements; ++k)
        e->field[script_targets[k]] = evaluate(script_nodes, script_roots[k], e);
      advance_state(e);
    }
  }
  /* Seeding the hash with the statement count makes a change in how many statements were parsed
     affect the checksum. */
  uint32_t h = statements;
  for (uint32_t i = 0; i < ENTITY_COUNT; ++i) {
    for (uint32_t f = 0; f < ENTITY_FIELDS; ++f) h = h * 31u + (uint32_t)entities[i].field[f];
    h = h * 31u + entities[i].state;
  }
  return h;
}
