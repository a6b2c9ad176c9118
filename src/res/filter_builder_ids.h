/* Resource and control ids of the Filter Builder dialog, shared by its
   templates (filter_builder.rc) and its dialog procedure. Plain defines: the
   resource compiler reads this file too. */
#ifndef QF_FILTER_BUILDER_IDS_H
#define QF_FILTER_BUILDER_IDS_H

#define QF_DLG_FILTER_WITH_ORDERS 101
#define QF_DLG_FILTER_PLAIN 102

#define QF_ID_EXECUTE 1000
#define QF_ID_COUNT 1001
#define QF_ID_TEST 1002
#define QF_ID_FIELD_LIST 1004
#define QF_ID_EXPRESSION 1005
#define QF_ID_FUNCTION_LIST 1006
#define QF_ID_LESS_EQUAL 1008
#define QF_ID_EQUAL 1009
#define QF_ID_LESS 1010
#define QF_ID_CONTAINED 1011
#define QF_ID_GREATER_EQUAL 1012
#define QF_ID_LEFT_PARENTHESIS 1013
#define QF_ID_GREATER 1014
#define QF_ID_NOT_EQUAL 1015
#define QF_ID_RIGHT_PARENTHESIS 1016
#define QF_ID_AND 1017
#define QF_ID_OR 1018
#define QF_ID_NOT 1019
#define QF_ID_ORDER_LIST 1020
#define QF_ID_STATUS_BAR 2001

#endif
